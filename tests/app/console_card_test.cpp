/*
 * Tests the console's handling of the card folder and the stored password, and the text of a
 * check-only run. The card tests work in a temporary tree with a home folder and a card folder
 * inside it, and talk to a ConsoleHost over temporary streams: typed input is prepared first, then
 * the output is searched for the expected words. The report tests need neither, as they build
 * UpdateResult values by hand and compare the text made from them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "app/CheckReport.h"
#include "app/ConsoleUpdate.h"
#include "base/Text.h"
#include "framework/console/ConsoleHost.h"
#include "service/Credentials.h"
#include "tests/support/TempStreams.h"

namespace kr7314 {

namespace {

namespace fs = std::filesystem;

// Binary mode keeps every carriage return, which the exact comparison of pass.ini depends on.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// A terminal's session with the console: what the user types, what is shown.
struct Console {
  explicit Console(const std::string& typed) : in(TempStream()), out(TempStream()), err(TempStream()) {
    std::fputs(typed.c_str(), in.get());
    // Writing leaves the position at the end; without the rewind the host would read no answer. An
    // empty `typed` therefore acts as end of input.
    std::rewind(in.get());
    host = std::make_unique<ConsoleHost>(L"kr7314", in.get(), out.get(), err.get());
  }
  // Declared before `host`, so the host is destroyed first, while the streams it was given still
  // exist.
  File in, out, err;
  std::unique_ptr<ConsoleHost> host;
};

class ConsoleCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps test processes running side by side out of each other's folders.
    base = fs::temp_directory_path() / ("kr7314-console-" + std::to_string(std::random_device{}()));
    fs::remove_all(base);
    home = base / "home";
    folder = home / "card";
    fs::create_directories(folder);
    saved = fs::current_path();
  }
  void TearDown() override {
    // Has to come before the removal: a test may have made the card folder current, and Windows
    // does not delete a process's current folder.
    fs::current_path(saved);
    fs::remove_all(base);
  }

  // Reserves just the temporary home, so the outcome does not depend on the real folders of the
  // machine running the test.
  CardSurroundings HomeOnly() const { return {{{home, ReservedFolderKind::Home}}, std::nullopt}; }

  fs::path base, home, folder, saved;
};

TEST_F(ConsoleCardTest, AFolderThatIsNoCardIsAskedAboutOnlyAtATerminal) {
  struct Case {
    const char* typed;
    bool named;
    bool interactive;
    std::optional<int> status;  // nothing: go ahead
    bool asked;
  };
  // Only y or yes agrees, in capitals too: "yep", an empty line and end of input all give 1. With
  // no terminal an unnamed folder gives 2 even though "y" is waiting in the input, while a named
  // folder goes ahead unasked either way.
  const Case cases[] = {
      {"y\n", false, true, std::nullopt, true},   {"YES\n", false, true, std::nullopt, true},
      {"n\n", false, true, 1, true},              {"\n", false, true, 1, true},
      {"", false, true, 1, true},                 {"yep\n", false, true, 1, true},
      {"y\n", false, false, 2, false},            {"", true, false, std::nullopt, false},
      {"", true, true, std::nullopt, false},
  };
  // The question shows the resolved path, so the expected text is made canonical too; a temporary
  // folder may be reached through a symbolic link.
  const std::string question = "Use " + text::PathToUtf8(fs::canonical(folder)) + " as the unit's SD card? [y/N] ";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed '") + c.typed + "' named " + std::to_string(c.named) + " terminal " +
                 std::to_string(c.interactive));
    Console console(c.typed);
    EXPECT_EQ(ConfirmConsoleCard(*console.host, folder, HomeOnly(), c.named, c.interactive), c.status);
    const std::string shown = Contents(console.err.get());
    EXPECT_EQ(shown.find(question) != std::string::npos, c.asked) << shown;
    if (c.status == 2) {
      EXPECT_NE(shown.find("--card"), std::string::npos) << shown;
    }
  }
}

TEST_F(ConsoleCardTest, HomeIsRefusedWithoutAQuestion) {
  Console console("y\n");
  // Named on the command line, at a terminal and with "y" typed: everything that lets another
  // folder pass is given, and home still ends with 2.
  EXPECT_EQ(ConfirmConsoleCard(*console.host, home, HomeOnly(), true, true), 2);
  const std::string shown = Contents(console.err.get());
  EXPECT_NE(shown.find("home folder"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("[y/N]"), std::string::npos) << shown;
}

TEST_F(ConsoleCardTest, ForgettingKeepsTheSerialAndTheFileFormat) {
  // ForgetConsoleCredentials is given no folder, and the test expects it to find pass.ini in the
  // current one.
  fs::current_path(folder);
  {
    Console console("");
    EXPECT_EQ(ForgetConsoleCredentials(*console.host), 1);  // no pass.ini
    EXPECT_NE(Contents(console.err.get()).find("pass.ini"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "pass.ini"));
  }
  // The keys lie outside the card folder, and the later loads must name the same place to read the
  // password back.
  ASSERT_TRUE(SaveCredentials(L"123456789", L"forget-me-9", base / "keys"));
  ASSERT_EQ(LoadCredentials(base / "keys").password, L"forget-me-9");
  {
    Console console("");
    EXPECT_EQ(ForgetConsoleCredentials(*console.host), 0);
    EXPECT_NE(Contents(console.out.get()).find("removed"), std::string::npos);
  }
  // The password's line stays with an empty value, and both lines keep their doubled carriage
  // return.
  EXPECT_EQ(ReadFile(folder / "pass.ini"), "serial=123456789\r\r\npass=\r\r\n");
  const Credentials left = LoadCredentials(base / "keys");
  EXPECT_EQ(left.serialNumber, L"123456789");
  // Either form of "no password" will do: an absent value or an empty one.
  EXPECT_TRUE(!left.password || left.password->empty());
  EXPECT_EQ(ForgetStoredPassword(), ForgetResult::NoPassword);  // nothing more to remove
}

TEST(CheckReportTest, ListsThePlannedFilesTheirTotalAndTheOffers) {
  const Catalogue english(0x0409);
  UpdateResult some;
  some.outcome = RunOutcome::Checked;
  some.next = NextAction::Update;
  some.reachedService = true;
  // 1572864 is 1.5 times 1048576, hence "1.5 MiB"; the 10 bytes of the second file vanish in the
  // rounding of the total. The backslash in the first name must come out as the platform's own
  // separator.
  some.planned = {{L"app\\main.bin", 1572864}, {L"readme.txt", 10}};
  const std::wstring sep(1, static_cast<wchar_t>(fs::path::preferred_separator));
  EXPECT_EQ(CheckReport(english, some), L"  app" + sep + L"main.bin  1.5 MiB (1572864 bytes)\n"
                                        L"  readme.txt  10 bytes\n"
                                        L"2 files, 1.5 MiB would be downloaded\n");

  UpdateResult none;
  none.outcome = RunOutcome::Checked;
  EXPECT_EQ(CheckReport(english, none), L"The card is up to date\n");

  UpdateResult client;
  client.outcome = RunOutcome::Checked;
  client.next = NextAction::UpdateClient;
  EXPECT_EQ(CheckReport(english, client), L"A newer client is available\n");

  // A result left at its defaults has not been checked, so there is nothing to report.
  UpdateResult failed;
  EXPECT_EQ(CheckReport(english, failed), L"");
  // Still holds the planned files of `some`: the outcome alone must silence the report.
  UpdateResult cancelled = some;
  cancelled.outcome = RunOutcome::Cancelled;
  EXPECT_EQ(CheckReport(english, cancelled), L"");

  UpdateResult registration;
  registration.outcome = RunOutcome::Checked;
  registration.next = NextAction::Register;
  EXPECT_NE(CheckReport(english, registration).find(L"registration"), std::wstring::npos);

  const Catalogue japanese(kLangJapanese);
  EXPECT_NE(CheckReport(japanese, some), CheckReport(english, some));
  EXPECT_NE(CheckReport(japanese, some).find(L"1572864"), std::wstring::npos);
}

// Covers both sides of the step from bytes to KiB; whole units still show one decimal. The LL
// matters, since 5 << 30 does not fit a 32-bit int.
TEST(CheckReportTest, SizesForPeople) {
  EXPECT_EQ(HumanSize(0), L"0 bytes");
  EXPECT_EQ(HumanSize(1023), L"1023 bytes");
  EXPECT_EQ(HumanSize(1024), L"1.0 KiB");
  EXPECT_EQ(HumanSize(5LL << 30), L"5.0 GiB");
}

}  // namespace

}  // namespace kr7314
