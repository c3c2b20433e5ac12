#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ConsoleRunObserver.h"
#include "app/ConsoleUpdate.h"
#include "app/RunEnding.h"
#include "base/MessageIds.h"
#include "base/RunEvents.h"
#include "base/Text.h"
#include "framework/console/ConsoleHost.h"
#include "tests/support/TempStreams.h"

namespace kr7314 {

namespace {

using namespace std::chrono_literals;
using Clock = ConsoleRunObserver::Clock;

// The lines a terminal shows after `bytes` (CR back to the line's start, LF
// to the next line), trailing blanks dropped.
std::vector<std::wstring> Screen(const std::string& bytes) {
  // There is one line from the start, so output that ends in LF leaves an empty last line, which
  // the expected screens include.
  std::vector<std::wstring> lines(1);
  std::size_t column = 0;
  // Decoding first makes a column stand for a character, not for a UTF-8 byte.
  for (wchar_t c : text::FromUtf8(bytes)) {
    if (c == L'\r') {
      column = 0;
    } else if (c == L'\n') {
      lines.emplace_back();
      column = 0;
    } else {
      // At the end of the line this grows it by one. After a CR the old characters are overwritten
      // in place, so the tail of a longer earlier text stays visible unless the observer blanks it
      // out.
      if (lines.back().size() <= column) lines.back().resize(column + 1, L' ');
      lines.back()[column++] = c;
    }
  }
  for (auto& line : lines)
    while (!line.empty() && line.back() == L' ') line.pop_back();
  return lines;
}

std::size_t Count(const std::string& bytes, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = bytes.find(part); at != std::string::npos; at = bytes.find(part, at + 1)) ++n;
  return n;
}

#ifdef _WIN32
constexpr const char* kShown = "maps\\a.bin";
#else
constexpr const char* kShown = "maps/a.bin";
#endif

// A failed transfer with its address and the library's reason; both tests expect it as two lines,
// the message and then the detail.
RunMessage RefusedConnection() {
  RunMessage message;
  message.messageId = msg::kCannotConnect;
  message.detail = {FailureKind::Transfer, L"http://127.0.0.1:9/script/get.php", L"Couldn't connect to server", L""};
  return message;
}

// A download as a terminal shows it: one live line, redrawn at most ten
// times a second, its rate falling to 0 in a stall; afterwards the status
// lines alone, whole, with the folders the way this system writes them.
TEST(ConsoleRunObserverTest, DownloadOnATerminal) {
  const File in(TempStream()), out(TempStream());
  ASSERT_TRUE(in && out);
  ConsoleHost host(L"kr7314", in.get(), out.get(), out.get());
  host.SimulateTerminal(100);
  Clock::time_point now = Clock::time_point{} + 1000s;
  {
    ConsoleRunObserver observer(host, [&] { return now; });
    observer.OnProgress(RunEvent(RunStep::Connecting));
    observer.OnProgress(RunEvent(RunStep::LogsUploaded, 2));
    observer.OnProgress(RunEvent(RunStep::FileListReceived, 0, 2));
    observer.OnProgress(RunEvent(RunStep::FileStarted, 0, 0, L"maps\\a.bin"));
    // A hundred reports in one second, 30 MiB in all.
    for (int i = 1; i <= 100; ++i) {
      now += 10ms;
      observer.OnFileTransfer({L"maps\\a.bin", 1, 2, std::int64_t{i} * (30 << 20) / 100, 100 << 20});
    }
    const std::string during = Contents(out.get());
    EXPECT_EQ(Count(during, "[1/2] "), 10u) << "ten redraws a second";
    EXPECT_EQ(Screen(during).back(),
              text::FromUtf8(std::string("[1/2] ") + kShown + "  27.3 MiB / 100.0 MiB  30.0 MiB/s  0:03 left"));

    for (int i = 0; i < 4; ++i) {  // the transfer stalls; the engine still reports once a second
      now += 1s;
      observer.OnFileTransfer({L"maps\\a.bin", 1, 2, 30 << 20, 100 << 20});
    }
    EXPECT_EQ(Screen(Contents(out.get())).back(),
              text::FromUtf8(std::string("[1/2] ") + kShown + "  30.0 MiB / 100.0 MiB  0 B/s  --:-- left"));

    observer.OnFileTransfer({L"maps\\a.bin", 1, 2, 100 << 20, 100 << 20});
    observer.OnProgress(RunEvent(RunStep::FileWritten, 0, 0, {}, 100 << 20));
    observer.OnProgress(RunEvent(RunStep::FileStarted, 0, 0, L"b.bin"));
    observer.OnFileTransfer({L"b.bin", 2, 2, 0, 10});
    EXPECT_EQ(observer.OnMessage(RefusedConnection()), IDOK);
  }
  EXPECT_EQ(Screen(Contents(out.get())),
            (std::vector<std::wstring>{
                L"Connecting to server..",
                L"2 log files uploaded and removed from the card",
                // The catalogue's exact bytes, and the same in the live line's units.
                text::FromUtf8(std::string("Downloading file: ") + kShown + " - 104857600 bytes OK (100.0 MiB)"),
                L"Downloading file: b.bin",
                L"Cannot connect to server",
                L"",
                L"Service address: http://127.0.0.1:9/script/get.php (libcurl: Couldn't connect to server)",
                L"Check the network connection; the service at http://127.0.0.1:9/script/get.php did not answer",
                L"",
            }));
}

// The check of the card is a live line of its own, moving while a file is
// hashed; then the downloads' line counts the bytes of them all, a resumed
// file's part included as it is.
TEST(ConsoleRunObserverTest, TheCheckAndTheWholeOfTheDownloadsOnTheLiveLine) {
  const File in(TempStream()), out(TempStream());
  ASSERT_TRUE(in && out);
  ConsoleHost host(L"kr7314", in.get(), out.get(), out.get());
  host.SimulateTerminal(100);
  Clock::time_point now = Clock::time_point{} + 1000s;
  constexpr std::int64_t MiB = 1 << 20;
  {
    ConsoleRunObserver observer(host, [&] { return now; });
    observer.OnProgress(RunEvent(RunStep::Connecting));
    observer.OnProgress(RunEvent(RunStep::FileListReceived, 0, 3));
    observer.OnProgress(RunEvent(RunStep::CheckingCard, 0, 3, {}, 0, 160 * MiB));
    EXPECT_EQ(Screen(Contents(out.get())).back(), L"Checking the card: 0 of 3 files, 0.0 of 160.0 MiB");
    now += 10ms;  // within a tenth of a second: not drawn again
    observer.OnProgress(RunEvent(RunStep::CheckingCard, 0, 3, {}, 1 * MiB, 160 * MiB));
    EXPECT_EQ(Screen(Contents(out.get())).back(), L"Checking the card: 0 of 3 files, 0.0 of 160.0 MiB");
    now += 100ms;  // inside the hash of the first file
    observer.OnProgress(RunEvent(RunStep::CheckingCard, 0, 3, {}, 40 * MiB, 160 * MiB));
    EXPECT_EQ(Screen(Contents(out.get())).back(), L"Checking the card: 0 of 3 files, 40.0 of 160.0 MiB");
    now += 1ms;  // the last figures always
    observer.OnProgress(RunEvent(RunStep::CheckingCard, 3, 3, {}, 160 * MiB, 160 * MiB));
    EXPECT_EQ(Screen(Contents(out.get())).back(), L"Checking the card: 3 of 3 files, 160.0 of 160.0 MiB");
    observer.OnProgress(RunEvent(RunStep::DownloadsPlanned, 2, 0, {}, 0, 110 * MiB));
    observer.OnProgress(RunEvent(RunStep::FileStarted, 0, 0, L"maps\\a.bin"));
    observer.OnFileTransfer({L"maps\\a.bin", 2, 3, 100 * MiB, 100 * MiB, 1, 2});
    observer.OnProgress(RunEvent(RunStep::FileWritten, 0, 0, {}, 100 * MiB));
    observer.OnProgress(RunEvent(RunStep::FileStarted, 0, 0, L"b.bin"));
    // A file resumed at 4 MiB: its part counts into the whole, not into the rate.
    for (int i = 0; i <= 10; ++i) {
      observer.OnFileTransfer({L"b.bin", 3, 3, 4 * MiB + i * MiB / 2, 10 * MiB, 2, 2});
      now += 100ms;
    }
    EXPECT_EQ(Screen(Contents(out.get())).back(),
              L"[3/3] b.bin  file 2 of 2 \u00B7 109.0 of 110.0 MiB \u00B7 5.0 MiB/s \u00B7 0:01 left");
  }
  const std::vector<std::wstring> screen = Screen(Contents(out.get()));
  EXPECT_EQ(screen[0], L"Connecting to server..");
  EXPECT_EQ(screen[1], text::FromUtf8(std::string("Downloading file: ") + kShown + " - 104857600 bytes OK (100.0 MiB)"));
}

// Without a terminal: no live line and nothing redrawn, only the lines.
TEST(ConsoleRunObserverTest, WithoutATerminalOnlyTheLines) {
  const File in(TempStream()), out(TempStream()), err(TempStream());
  ASSERT_TRUE(in && out && err);
  ConsoleHost host(L"kr7314", in.get(), out.get(), err.get());
  {
    ConsoleRunObserver observer(host);
    observer.OnProgress(RunEvent(RunStep::Connecting));
    observer.OnProgress(RunEvent(RunStep::LogsUploaded, 1));
    observer.OnProgress(RunEvent(RunStep::FileStarted, 0, 0, L"maps\\a.bin"));
    observer.OnFileTransfer({L"maps\\a.bin", 1, 1, 5, 10});
    observer.OnFileTransfer({L"maps\\a.bin", 1, 1, 10, 10});
    observer.OnProgress(RunEvent(RunStep::FileWritten, 0, 0, {}, 10));
    observer.OnProgress(RunEvent(RunStep::FileStarted, 0, 0, L"big.bin"));
    observer.OnProgress(RunEvent(RunStep::FileWritten, 0, 0, {}, 3000000000));
    observer.OnProgress(RunEvent(RunStep::ManualDownloadStarted));
    observer.OnProgress(RunEvent(RunStep::TransferProgress, 3, 10));
    EXPECT_EQ(observer.OnMessage(RefusedConnection()), IDOK);
  }
  const std::string status = Contents(out.get());
  EXPECT_EQ(status, std::string("Connecting to server.. \n1 log file uploaded and removed from the card\n") +
                        "Downloading file: " + kShown + " - 10 bytes OK\n" +
                        "Downloading file: big.bin - 3000000000 bytes OK (2.8 GiB)\nDownloading user manual...\n");
  EXPECT_EQ(Contents(err.get()),
            "Cannot connect to server\n\n"
            "Service address: http://127.0.0.1:9/script/get.php (libcurl: Couldn't connect to server)\n"
            "Check the network connection; the service at http://127.0.0.1:9/script/get.php did not answer\n");
}

// The line an update ends with, in both languages.
TEST(ConsoleSummaryLine, FilesBytesTimeRateAndLogs) {
  UpdateResult result;
  result.filesDownloaded = 6;
  result.bytesDownloaded = std::int64_t{300} << 20;
  result.logsUploaded = 3;
  EXPECT_EQ(SummaryLine(result, std::chrono::seconds(12), Catalogue()),
            L"Downloaded 6 files, 300.0 MiB in 0:12 (25.0 MiB/s); 3 log files uploaded and removed.");
  EXPECT_EQ(SummaryLine(result, std::chrono::seconds(12), Catalogue(kLangJapanese)),
            L"6 個のファイル (300.0 MiB) を 0:12 でダウンロードしました (25.0 MiB/s)。アップロードして削除したログファイル: 3 個。");
  result.bytesDownloaded = 3000000000;
  EXPECT_EQ(SummaryLine(result, std::chrono::seconds(12), Catalogue()),
            L"Downloaded 6 files, 2.8 GiB in 0:12 (238.4 MiB/s); 3 log files uploaded and removed.");
  EXPECT_EQ(SummaryLine(UpdateResult{}, std::chrono::milliseconds(0), Catalogue()),
            L"Downloaded 0 files, 0 B in 0:00 (0 B/s); 0 log files uploaded and removed.");
}

// How an update's last lines tell where the card stands, for both front ends.
TEST(RunEndingLines, TheSummaryThenWhereTheCardStands) {
  const auto result = [](RunOutcome outcome, int files, int logs, bool cancelled = false) {
    UpdateResult r;
    r.reachedService = true;
    r.outcome = outcome;
    r.filesDownloaded = files;
    r.bytesDownloaded = files * 1000;
    r.logsUploaded = logs;
    return Concluded(r, cancelled);
  };
  const std::wstring removable = L"You can now remove the card.";
  const std::wstring partly =
      L"The card is only partly updated. Run the update again before you put the card back into the unit.";
  const std::wstring interrupted = L"Interrupted.";
  struct Case {
    const char* name;
    UpdateResult result;
    std::vector<std::wstring> after;  // the lines after the summary
  } cases[] = {
      {"completed", result(RunOutcome::Updated, 2, 1), {removable}},
      {"up to date", result(RunOutcome::UpToDate, 0, 0), {removable}},
      {"failed after a file", result(RunOutcome::Failed, 1, 0), {partly}},
      {"failed after the logs", result(RunOutcome::Failed, 0, 3), {partly}},
      {"failed before any change", result(RunOutcome::Failed, 0, 0), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::wstring> lines = RunEndingLines(c.result, std::chrono::seconds(3), Catalogue());
    ASSERT_EQ(lines.size(), 1 + c.after.size());
    EXPECT_TRUE(lines[0].starts_with(L"Downloaded ")) << text::ToUtf8(lines[0]);
    EXPECT_EQ(std::vector<std::wstring>(lines.begin() + 1, lines.end()), c.after);
  }
  // A stopped run says so in place of the summary, and where the card stands.
  EXPECT_EQ(RunEndingLines(result(RunOutcome::Failed, 1, 0, true), std::chrono::seconds(1), Catalogue()),
            (std::vector<std::wstring>{interrupted, partly}));
  EXPECT_EQ(RunEndingLines(result(RunOutcome::Updated, 1, 0, true), std::chrono::seconds(1), Catalogue()),
            (std::vector<std::wstring>{interrupted, partly}));
  EXPECT_EQ(RunEndingLines(result(RunOutcome::Failed, 0, 0, true), std::chrono::seconds(1), Catalogue()),
            std::vector<std::wstring>{interrupted});
  // Nothing to sum up where no list came: a refused password, a newer client taking over.
  UpdateResult refused = result(RunOutcome::Failed, 0, 0);
  refused.next = NextAction::EnterCredentials;
  EXPECT_TRUE(RunEndingLines(refused, std::chrono::seconds(1), Catalogue()).empty());
  UpdateResult handedOver = result(RunOutcome::NotUpdated, 0, 0);
  handedOver.next = NextAction::StartNewClient;
  EXPECT_TRUE(RunEndingLines(handedOver, std::chrono::seconds(1), Catalogue()).empty());
  UpdateResult offline = result(RunOutcome::Failed, 0, 0);
  offline.reachedService = false;
  EXPECT_TRUE(RunEndingLines(offline, std::chrono::seconds(1), Catalogue()).empty());

  const Catalogue japanese(kLangJapanese);
  EXPECT_EQ(RunEndingLines(result(RunOutcome::Failed, 1, 0), std::chrono::seconds(1), japanese).back(),
            L"カードは一部しか更新されていません。カードを本体に戻す前に、もう一度アップデートを実行してください。");
  EXPECT_EQ(RunEndingLines(result(RunOutcome::Updated, 1, 0), std::chrono::seconds(1), japanese).back(),
            L"カードを取り出してかまいません。");
}

}  // namespace

}  // namespace kr7314
