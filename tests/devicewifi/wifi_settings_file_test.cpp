/*
 * Checks how the WiFi settings file is read and written, without a dialog. Most tests put bytes
 * built by FileBytes on the card, or have a settings record saved, and then compare result codes,
 * fields and raw bytes; the rest cover the MAC address file and the conversion of addresses and
 * Latin-1 text. Load and save take no path, so they depend on the card that the fixture sets up,
 * with its wifi folder created before each test.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <filesystem>
#include <string>

#include "devicewifi/WiFiSettings.h"
#include "tests/devicewifi/WiFiBytes.h"
#include "tests/support/CardFixture.h"

namespace kr7314 {

namespace {

using namespace testing_support;
using namespace wifi_bytes;
namespace fs = std::filesystem;

class WiFiSettingsFileTest : public CardTest {
 public:
  void SetUp() override {
    CardTest::SetUp();
    fs::create_directory(card / "wifi");
  }
  fs::path SettingsPath() const { return card / "wifi" / "wifisettings.dat"; }
  void Store(const std::string& bytes) { WriteFile(SettingsPath(), bytes); }
};

TEST_F(WiFiSettingsFileTest, ChecksumOfZeroRecordIsStoredLittleEndian) {
  const WiFiRecordBytes zeros{};
  // Over zero bytes the checksum only multiplies its start value by 33, 280 times, so this fixes
  // the start value, the factor and the record length together.
  EXPECT_EQ(WiFiChecksum(zeros), 0x6B3F5405u);
  ASSERT_EQ(SaveWiFiSettings(WiFiSettings{}), 0);
  const std::string file = ReadFile(SettingsPath());
  ASSERT_EQ(file.size(), 284u);
  EXPECT_EQ(file.substr(0, 280), std::string(280, '\0'));
  EXPECT_EQ(file.substr(280), std::string("\x05\x54\x3F\x6B", 4));
}

// The text after the checksum shows that a longer file is accepted: only the first 284 bytes
// count.
TEST_F(WiFiSettingsFileTest, LoadsEveryFieldFromTheUnitsBytes) {
  Store(FileBytes({}) + "bytes after the checksum are ignored");
  WiFiSettings s;
  ASSERT_EQ(LoadWiFiSettings(s), 0);
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(WiFiFieldText(s.accessPointName), "Unit AP");
  EXPECT_EQ(WiFiFieldText(s.accessPointPassword), "ap-secret");
  EXPECT_EQ(s.accessPointSecurity, 2);
  EXPECT_EQ(WiFiFieldText(s.clientName), "Workshop");
  EXPECT_EQ(WiFiFieldText(s.clientPassword), "client-secret");
  EXPECT_EQ(s.clientSecurity, 1);
  EXPECT_EQ(s.clientAddressMode, 1);
  EXPECT_EQ(WiFiAddressText(s.clientAddress), L"192.168.1.10");
  EXPECT_EQ(s.reserved, 0xEFBEADDEu);
}

TEST_F(WiFiSettingsFileTest, LoadResultCodes) {
  const std::string good = FileBytes({});
  struct Case {
    const char* what;
    std::string bytes;
    int expected;
  };
  // The lengths sit on both sides of the limits: below 280 bytes the record is incomplete and
  // gives -2, from 280 to 283 the checksum is, and gives -3.
  const Case cases[] = {
      {"exactly 284 bytes", good, 0},
      {"checksum missing", good.substr(0, 280), -3},
      {"checksum cut short", good.substr(0, 283), -3},
      {"100 bytes", good.substr(0, 100), -2},
      {"279 bytes", good.substr(0, 279), -2},
      {"empty", "", -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store(c.bytes);
    WiFiSettings s;
    // A marker that a failed load must leave alone, so that the caller's settings are not half
    // overwritten.
    s.reserved = 77;
    EXPECT_EQ(LoadWiFiSettings(s), c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(s.reserved, 77u);  // untouched on failure
    }
  }
  fs::remove(SettingsPath());
  WiFiSettings s;
  EXPECT_EQ(LoadWiFiSettings(s), -1);
}

TEST_F(WiFiSettingsFileTest, AnyChangedRecordByteFailsTheChecksum) {
  const std::string good = FileBytes({});
  for (std::size_t i = 0; i < 280; ++i) {
    std::string bad = good;
    // Flips one bit and keeps the old checksum. A change of 1 is multiplied by powers of 33, an
    // odd number, so it can never vanish in 32 bits, and each of the 280 positions must give -4.
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    Store(bad);
    WiFiSettings s;
    ASSERT_EQ(LoadWiFiSettings(s), -4) << "byte " << i;
  }
}

TEST_F(WiFiSettingsFileTest, DialogLoadTrimsLineBreaksOrFallsBackToDefaults) {
  // Each text is cut at its first carriage return or line feed, and what follows is dropped:
  // "Office\rX\n" leaves "Office".
  RecordSpec r;
  r.apName = "Home\r\n";
  r.apPassword = "pw\nrest";
  r.clientName = "Office\rX\n";
  r.clientPassword = "\r\n";
  Store(FileBytes(r));
  WiFiSettings s;
  LoadWiFiSettingsForDialog(s, "12345");
  EXPECT_EQ(WiFiFieldText(s.accessPointName), "Home");
  EXPECT_EQ(WiFiFieldText(s.accessPointPassword), "pw");
  EXPECT_EQ(WiFiFieldText(s.clientName), "Office");
  EXPECT_EQ(WiFiFieldText(s.clientPassword), "");

  // Cut to 100 bytes, the file cannot be loaded. The settings still hold the values from the first
  // load, so the comparison also shows that the defaults replace all of them.
  Store(FileBytes(r).substr(0, 100));
  LoadWiFiSettingsForDialog(s, "12345");
  WiFiSettings expected;
  SetWiFiFieldText(expected.accessPointName, "ORV-X-12345");
  EXPECT_EQ(s, expected);
  // The name starts at offset 4 and has 11 characters, so this is the byte right after it.
  EXPECT_EQ(EncodeWiFiSettings(s)[4 + 11], 0);  // terminated
}

TEST_F(WiFiSettingsFileTest, DefaultsCutTheSerialNumberTo20Bytes) {
  WiFiSettings s;
  // Set to non-zero values first, to show that the defaults clear these fields too.
  s.mode = 1;
  s.reserved = 9;
  SetWiFiDefaults(s, "1234567890123456789012345");
  EXPECT_EQ(WiFiFieldText(s.accessPointName), "ORV-X-12345678901234567890");
  EXPECT_EQ(s.mode, 0);
  EXPECT_EQ(s.reserved, 0u);
}

TEST_F(WiFiSettingsFileTest, SeventyCharacterNameIsStoredAs64BytesWithoutTerminator) {
  const std::string name70 = std::string(60, 'N') + "0123456789";
  WiFiSettings s;
  SetWiFiFieldText(s.clientName, name70);
  SetWiFiFieldText(s.clientPassword, "pw");
  ASSERT_EQ(SaveWiFiSettings(s), 0);
  const std::string file = ReadFile(SettingsPath());
  // The first 64 bytes are the 60 letters and "0123". No zero follows: the password starts at once
  // at offset 200, so a reader must stop at the field's length.
  EXPECT_EQ(file.substr(136, 64), name70.substr(0, 64));
  EXPECT_EQ(file.substr(200, 3), std::string("pw\0", 3));
  WiFiSettings back;
  ASSERT_EQ(LoadWiFiSettings(back), 0);
  EXPECT_EQ(WiFiFieldText(back.clientName), name70.substr(0, 64));
}

// Fields that the code gives no meaning to, an unknown mode and the reserved number, must survive
// a load and save.
TEST_F(WiFiSettingsFileTest, LoadThenSaveKeepsTheFileByteForByte) {
  RecordSpec r;
  r.reserved = 0x04030201;
  r.mode = 7;  // not interpreted here either
  const std::string original = FileBytes(r);
  Store(original);
  WiFiSettings s;
  ASSERT_EQ(LoadWiFiSettings(s), 0);
  ASSERT_EQ(SaveWiFiSettings(s), 0);
  EXPECT_EQ(ReadFile(SettingsPath()), original);
}

TEST_F(WiFiSettingsFileTest, SaveWithoutWiFiFolderFailsAndCreatesNothing) {
  // Removes an empty folder only, which it is, since nothing has been saved yet.
  fs::remove(card / "wifi");
  EXPECT_EQ(SaveWiFiSettings(WiFiSettings{}), -1);
  EXPECT_TRUE(fs::is_empty(card));

  // Nor through a link in the folder's place (wine cannot make one), nor
  // into a file of that name.
#ifndef _WIN32
  fs::create_directory_symlink(outside, card / "wifi");
  EXPECT_EQ(SaveWiFiSettings(WiFiSettings{}), -1);
  EXPECT_TRUE(fs::is_empty(outside));
  // Removes the link and not the folder it points to, which frees the name for the plain file
  // below.
  fs::remove(card / "wifi");
#endif
  WriteFile(card / "wifi", "a file");
  EXPECT_EQ(SaveWiFiSettings(WiFiSettings{}), -1);
  EXPECT_EQ(ReadFile(card / "wifi"), "a file");
}

#ifndef _WIN32  // a file-size limit is how a short write is made here
TEST_F(WiFiSettingsFileTest, FailedWriteLeavesThePreviousFileIntact) {
  const std::string previous = FileBytes({});
  Store(previous);
  // Let only part of a new file reach the disk.
  std::signal(SIGXFSZ, SIG_IGN);
  // With the signal ignored, a write beyond the limit fails with an error instead of ending the
  // process.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // The file needs 284 bytes, so the write breaks off part-way. Only the soft limit is lowered,
  // because a process may raise that again up to the hard one.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  WiFiSettings changed;
  SetWiFiFieldText(changed.accessPointName, "changed");
  const int result = SaveWiFiSettings(changed);
  // The limit holds for the whole process, so it is lifted before the result is checked and before
  // anything else is written.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(result, -2);
  EXPECT_EQ(ReadFile(SettingsPath()), previous);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(card / "wifi")) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left behind
}
#endif

TEST_F(WiFiSettingsFileTest, MacText) {
  struct Case {
    const char* what;
    // No value stands for a missing file, an empty string for a file without content; both must
    // give no address.
    std::optional<std::string> file;
    std::optional<std::wstring> expected;
  };
  const Case cases[] = {
      {"first line only", "00:1A:2B:3C:4D:5E\r\nsecond line\r\n", L"00:1A:2B:3C:4D:5E"},
      {"no line end", "001A2B3C4D5E", L"001A2B3C4D5E"},
      {"at most 19 characters", "00-1A-2B-3C-4D-5E-6F-70", L"00-1A-2B-3C-4D-5E-6"},
      {"empty file", "", std::nullopt},
      {"no file", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(card / "wifi" / "mac.txt");
    if (c.file) WriteFile(card / "wifi" / "mac.txt", *c.file);
    EXPECT_EQ(ReadWiFiMacText(), c.expected);
  }
}

TEST(WiFiSettingsText, AddressTextAndParse) {
  EXPECT_EQ(WiFiAddressText(0), L"0.0.0.0");
  EXPECT_EQ(WiFiAddressText(0xFFFFFFFFu), L"255.255.255.255");
  EXPECT_EQ(WiFiAddressText(0x0A000005u), L"10.0.0.5");
  struct Case {
    const wchar_t* text;
    std::optional<std::uint32_t> expected;
  };
  // Spaces are accepted before a number but not between a number and its dot, and whatever follows
  // the fourth number is ignored. A part above 255 is refused, not cut: 2560 is not read as 256 or
  // 25.
  const Case cases[] = {
      {L"10.0.0.5", 0x0A000005u},
      {L"192.168.1.10", 0xC0A8010Au},
      {L"  255.255.255.255 trailing text", 0xFFFFFFFFu},
      {L"1. 2. 3. 4", 0x01020304u},
      {L"1.2.3.4.5", 0x01020304u},
      {L"", std::nullopt},
      {L"192.168.1", std::nullopt},
      {L"10.0.0.256", std::nullopt},
      {L"10.0.0.2560", std::nullopt},
      {L"-1.0.0.5", std::nullopt},
      {L"10..0.5", std::nullopt},
      {L"10 .0.0.5", std::nullopt},
      {L"a.b.c.d", std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ParseWiFiAddress(cases[i].text), cases[i].expected) << "case " << i;
}

TEST(WiFiSettingsText, Latin1) {
  EXPECT_EQ(ToLatin1(L"Caf\u00e9 \u00ff"), std::optional<std::string>("Caf\xe9 \xff"));
  // U+00FF above is the last character that fits and U+0100 below the first that does not. One
  // such character makes the whole conversion fail.
  EXPECT_EQ(ToLatin1(L"\u20ac"), std::nullopt);
  EXPECT_EQ(ToLatin1(L"x\u0100"), std::nullopt);
  EXPECT_EQ(FromLatin1("Caf\xe9 \xff"), L"Caf\u00e9 \u00ff");
}

}  // namespace

}  // namespace kr7314
