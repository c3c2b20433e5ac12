/*
 * Checks the one-line progress display of a download, from its small parts up to the whole line.
 * Byte counts, durations and column widths are tested alone first, then the cutting of names and
 * the sliding transfer rate. The last test composes full lines in English and Japanese from a
 * LiveTransfer and a column limit, where those parts meet. Expected texts are exact, so a change
 * of wording, spacing or rounding shows up here.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "base/MessageCatalogue.h"
#include "framework/console/LiveLine.h"

namespace kr7314 {

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

TEST(LiveLineFormat, BytesInHumanUnitsWithOneDecimal) {
  struct Case {
    std::int64_t bytes;
    const wchar_t* shown;
  };
  // The unit is chosen after rounding to one decimal: MiB - 52 is 1023.949 KiB and stays in KiB,
  // while MiB - 1 would round to 1024.0 and moves up a unit. Below 1 KiB no decimal is shown, and
  // a negative count reads as zero.
  const Case cases[] = {
      {0, L"0 B"},
      {1023, L"1023 B"},
      {1024, L"1.0 KiB"},
      {1536, L"1.5 KiB"},
      {MiB - 1, L"1.0 MiB"},  // 1023.999 KiB would read "1024.0 KiB"
      {MiB - 52, L"1023.9 KiB"},
      {12 * MiB + 3 * MiB / 10, L"12.3 MiB"},
      {GiB, L"1.0 GiB"},
      {1536 * GiB, L"1536.0 GiB"},  // the largest unit takes any size
      {-5, L"0 B"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatBytes(c.bytes), c.shown) << c.bytes;
}

TEST(LiveLineFormat, TimeLeftAsMinutesOrHours) {
  struct Case {
    std::int64_t seconds;
    const wchar_t* shown;
  };
  // Hours appear only from 3600 seconds on, and then the minutes take two digits: 36061 is 10 h, 1
  // min and 1 s. A negative time is shown as zero.
  const Case cases[] = {{0, L"0:00"},     {9, L"0:09"},        {61, L"1:01"},       {3599, L"59:59"},
                        {3600, L"1:00:00"}, {36061, L"10:01:01"}, {-1, L"0:00"}};
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.shown) << c.seconds;
}

TEST(LiveLineWidth, WideCharactersTakeTwoColumnsAndCutsKeepWholeCharacters) {
  EXPECT_EQ(DisplayWidth(L"abc"), 3);
  EXPECT_EQ(DisplayWidth(L"日本語.bin"), 10);
  EXPECT_EQ(DisplayWidth(L"e\u0301"), 1);          // e and a combining accent
  EXPECT_EQ(DisplayWidth(L"\U00020B9F.txt"), 6);  // outside the BMP: a surrogate pair on Windows

  struct Case {
    const wchar_t* text;
    int columns;
    const wchar_t* left;   // CutFromLeft
    const wchar_t* right;  // CutFromRight
  };
  // The ellipsis of a left cut counts as one column; a right cut adds none. With 10 columns,
  // "…名前.bin" fills 9, because the next character needs two. With no columns even the ellipsis
  // goes.
  const Case cases[] = {
      {L"data/big.bin", 12, L"data/big.bin", L"data/big.bin"},
      {L"data/big.bin", 8, L"…big.bin", L"data/big"},
      {L"フォルダ/長い名前.bin", 10, L"…名前.bin", L"フォルダ/"},
      {L"フォルダ/長い名前.bin", 8, L"…前.bin", L"フォルダ"},  // never half a wide character
      {L"a/\U00020B9F\U00020B9F", 4, L"…\U00020B9F", L"a/\U00020B9F"},
      {L"abc", 0, L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns);
    const std::wstring left = CutFromLeft(c.text, c.columns);
    const std::wstring right = CutFromRight(c.text, c.columns);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    // Checked apart from the expected text, so a table entry that is itself too wide fails as
    // well.
    EXPECT_LE(DisplayWidth(left), c.columns);
    EXPECT_LE(DisplayWidth(right), c.columns);
  }
}

TEST(LiveLineRate, AveragesTheLastSecondsAndFallsToZeroInAStall) {
  TransferRate rate(3s);
  // Sample times are passed in, so the test runs on made-up times and never sleeps.
  const auto t0 = TransferRate::Clock::time_point{} + 100s;
  EXPECT_EQ(rate.BytesPerSecond(), 0) << "no span yet";
  rate.Add(t0, 0);
  EXPECT_EQ(rate.BytesPerSecond(), 0);
  rate.Add(t0 + 1s, 4 * MiB);
  rate.Add(t0 + 2s, 8 * MiB);
  EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 4.0 * MiB);
  rate.Add(t0 + 4s, 8 * MiB);  // nothing came for two seconds
  EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 4.0 * MiB / 3) << "from t0+1s on";
  rate.Add(t0 + 5s, 8 * MiB);
  EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 0.0) << "three seconds without a byte";
  // The window now starts at t0+3s, where no sample lies, so the rate is taken from the last one
  // before it: 1 MiB over 4 seconds.
  rate.Add(t0 + 6s, 9 * MiB);
  EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 1.0 * MiB / 4) << "from the sample at t0+2s";
}

TEST(LiveLineCompose, EveryPartInBothLanguagesAndNeverWiderThanAsked) {
  const Catalogue english(0x0409), japanese(kLangJapanese);
  LiveTransfer t{L"data/big.bin", 2, 5, 512 * MiB, GiB, 85.0 * MiB};
  // The time left is rounded up: 512 MiB at 85 MiB/s is 6.02 seconds, shown as 0:07.
  EXPECT_EQ(ComposeLiveLine(t, 100, english), L"[2/5] data/big.bin  512.0 MiB / 1.0 GiB  85.0 MiB/s  0:07 left");
  EXPECT_EQ(ComposeLiveLine(t, 100, japanese), L"[2/5] data/big.bin  512.0 MiB / 1.0 GiB  85.0 MiB/s  残り 0:07");
  // Beside the list's position, which of the run's downloads it is.
  t.downloadNumber = 1;
  t.downloadCount = 3;
  EXPECT_EQ(ComposeLiveLine(t, 100, english),
            L"[2/5 \u00B7 file 1 of 3] data/big.bin  512.0 MiB / 1.0 GiB  85.0 MiB/s  0:07 left");
  EXPECT_EQ(ComposeLiveLine(t, 100, japanese),
            L"[2/5 \u00B7 ファイル 1 / 3] data/big.bin  512.0 MiB / 1.0 GiB  85.0 MiB/s  残り 0:07");
  // With the whole of the run's downloads known, the figures are the whole's (two decimals of GiB).
  t.runReceived = 2 * GiB + 512 * MiB;
  t.runSize = 3 * GiB;
  // The download's number leaves the brackets here. The time left counts the run's remainder, 3.00
  // - 2.50 GiB, which is again 512 MiB and so 0:07.
  EXPECT_EQ(ComposeLiveLine(t, 100, english),
            L"[2/5] data/big.bin  file 1 of 3 \u00B7 2.50 of 3.00 GiB \u00B7 85.0 MiB/s \u00B7 0:07 left");
  EXPECT_EQ(ComposeLiveLine(t, 100, japanese),
            L"[2/5] data/big.bin  ファイル 1 / 3 \u00B7 2.50 / 3.00 GiB \u00B7 85.0 MiB/s \u00B7 残り 0:07");
  // The name shrinks first, down to "…bin"; only then is the line's end cut, here in the middle of
  // the unit.
  EXPECT_EQ(ComposeLiveLine(t, 40, english), L"[2/5] …bin  file 1 of 3 \u00B7 2.50 of 3.00 G");
  // A line of text alone (the check of the card), cut at its end.
  const LiveTransfer check{L"Checking the card: 120 of 350 files, 0.60 of 1.60 GiB", 0, 0, 0, 0, 0, 0, 0, 0, 0, true};
  EXPECT_EQ(ComposeLiveLine(check, 100, english), check.name);
  EXPECT_EQ(ComposeLiveLine(check, 20, english), L"Checking the card: 1");

  struct Case {
    const char* name;
    LiveTransfer transfer;
    int columns;
    const wchar_t* line;
  };
  // A zero rate gives no time left unless nothing remains, which reads 0:00. A list position of 0
  // of 0 drops the brackets, and a size of 0 drops the total.
  const Case cases[] = {
      {"stalled", {L"a.bin", 1, 1, 10, 20, 0}, 80, L"[1/1] a.bin  10 B / 20 B  0 B/s  --:-- left"},
      {"complete", {L"a.bin", 1, 1, 20, 20, 0}, 80, L"[1/1] a.bin  20 B / 20 B  0 B/s  0:00 left"},
      {"hours", {L"a.bin", 1, 1, 0, 10 * GiB, 1.0 * MiB}, 80, L"[1/1] a.bin  0 B / 10.0 GiB  1.0 MiB/s  2:50:40 left"},
      {"no list, size unknown", {L"Downloading user manual...", 0, 0, 3 * KiB, 0, 1024}, 80,
       L"Downloading user manual...  3.0 KiB  1.0 KiB/s  --:-- left"},
      {"name cut from the left", {L"software/maps/region/europe.bin", 3, 40, MiB, 2 * MiB, 0}, 60,
       L"[3/40] …ion/europe.bin  1.0 MiB / 2.0 MiB  0 B/s  --:-- left"},
      {"narrow: the line's end goes", {L"software/maps/europe.bin", 3, 40, MiB, 2 * MiB, 0}, 30,
       L"[3/40] …bin  1.0 MiB / 2.0 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring line = ComposeLiveLine(c.transfer, c.columns, english);
    EXPECT_EQ(line, c.line);
    EXPECT_LE(DisplayWidth(line), c.columns);
  }
  LiveTransfer wide{L"ソフトウェア/地図/ヨーロッパ.bin", 1, 1, 0, MiB, 0};
  // Only the width limit is checked here, down to a single column, where no wide character fits.
  for (int columns : {79, 50, 45, 20, 1}) EXPECT_LE(DisplayWidth(ComposeLiveLine(wide, columns, japanese)), columns);
}

}  // namespace

}  // namespace kr7314
