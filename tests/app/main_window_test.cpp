#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "app/Application.h"
#include "app/ConsoleUpdate.h"
#include "app/MainWindow.h"
#include "app/RunHistory.h"
#include "base/MessageCatalogue.h"
#include "base/MessageIds.h"
#include "base/Text.h"
#include "framework/console/ConsoleHost.h"
#include "platform/ProgramPath.h"
#include "service/Credentials.h"
#include "tests/support/CardFixture.h"
#include "tests/support/Environment.h"
#include "tests/support/TempStreams.h"

namespace kr7314 {

namespace {

// Why the root of the temporary folder's file system is refused: Windows
// keeps temporary folders on the system drive.
#ifdef _WIN32
constexpr const wchar_t* kRootRefusal = L"it is the drive Windows runs from, not a card";
#else
constexpr const wchar_t* kRootRefusal = L"it is the root of a file system, not a card";
#endif

using namespace testing_support;
using namespace std::chrono_literals;
using namespace MainWindowIds;
namespace fs = std::filesystem;

constexpr int kWorkControls[] = {kUpdate, kSerial, kPassword, kNotify, kChangeUserInfo, kExit, kManual};

class MainWindowTest : public CardTest {
 public:
  void SetUp() override {
    CardTest::SetUp();
    SetEnvironment("XDG_STATE_HOME", (outside / "state").string());  // the run history
  }
  // This test's last record. On Windows the history is the user's, in the
  // one folder every test running beside this one writes to as well.
  std::optional<RunRecord> OwnLastRunRecord() const {
    const std::string mark = card.parent_path().filename().string();
    std::optional<RunRecord> own;
    for (const RunRecord& record : ReadRunHistory(*RunHistoryFile(), 1000))
      if (record.card.find(mark) != std::string::npos) own = record;
    return own;
  }
  // Runs the main window with `script`, then lets it pump until it ends.
  int Open(std::function<void(TestDialogWindow&)> script, std::vector<std::string> args = {}) {
    host.ScriptDialog(102, std::move(script));
    CHalvexApp app(host, std::move(args));
    EXPECT_FALSE(app.InitInstance());
    return app.ExitStatus();
  }
};

// Messages() with the question the window asks about a folder that does not
// look like a card.
std::wstring CardQuestionFor(const fs::path& folder) {
  return L"Use " + fs::canonical(folder).wstring() + L" as the unit's SD card?";
}

TEST_F(MainWindowTest, StartsEmptyInEnglish) {
  Open([](TestDialogWindow& w) {
    EXPECT_EQ(w.Title(), L"KR7314 software update (v306)");
    EXPECT_EQ(w.Ctl(kSerial).text, L"");
    EXPECT_EQ(w.Ctl(kPassword).text, L"");
    EXPECT_EQ(w.Ctl(kNotify).check, 1);
    EXPECT_EQ(w.Ctl(kStatus).text, L"");
    EXPECT_EQ(w.Ctl(kCounter).text, L"");
    EXPECT_EQ(w.FocusedId(), kUpdate);
    EXPECT_FALSE(w.Ctl(kWiFi).visible);
    EXPECT_EQ(w.icon, kApplicationIcon);
    const std::pair<int, const wchar_t*> captions[] = {
        {kExit, L"Exit"}, {kUpdate, L"Start update"}, {kStatusLabel, L"Status"}, {kSerialLabel, L"Serial number"},
        {kPasswordLabel, L"Password"}, {kNotify, L"Receive update news"}, {kChangeUserInfo, L"Change user info"},
        {kManual, L"Download user manual"}, {kWiFi, L"WiFi settings"}};
    for (const auto& [id, caption] : captions) EXPECT_EQ(w.Ctl(id).text, caption) << id;
    for (int id : kWorkControls) EXPECT_TRUE(w.Ctl(id).enabled) << id;
    w.Click(kExit);
  });
  EXPECT_EQ(server.RequestCount(), 0u);  // no update without a click
}

TEST_F(MainWindowTest, JapaneseCaptions) {
  host.UseTexts(Catalogue(kLangJapanese));
  Open([](TestDialogWindow& w) {
    EXPECT_EQ(w.Title(), L"KR7314  ｱｯﾌﾟﾃﾞｰﾄ (v306)");
    EXPECT_EQ(w.Ctl(kExit).text, L"終了");
    EXPECT_EQ(w.Ctl(kUpdate).text, L"アップデートチェック");
    w.Click(kExit);
  });
}

TEST_F(MainWindowTest, PrefillsFromPassIniAndTicksTheNewsBox) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw&1"));
  Open([](TestDialogWindow& w) {
    EXPECT_EQ(w.Ctl(kSerial).text, L"123456789");
    EXPECT_EQ(w.Ctl(kPassword).text, L"pw&1");
    EXPECT_EQ(w.Ctl(kNotify).check, 1);
    w.Click(kExit);
  });
}

// Spoils the protected password in pass.ini: one character changed near the
// end of its Base64, so the blob keeps its header but no longer turns back.
void SpoilStoredPassword() {
  std::string bytes = ReadFile("pass.ini");
  const std::size_t end = bytes.rfind("\r\r\n");
  const std::size_t padding = bytes.find('=', bytes.find("pass=") + 5);
  const std::size_t at = (padding < end ? padding : end) - 4;
  bytes[at] = bytes[at] == 'A' ? 'B' : 'A';
  WriteFile("pass.ini", bytes);
}

const std::wstring kUnreadable = L"The saved password cannot be read on this account. Please enter the password again";

TEST_F(MainWindowTest, UnreadableStoredPasswordLeavesTheBoxEmptyAndSaysSo) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw&1"));
  SpoilStoredPassword();
  Open([this](TestDialogWindow& w) {
    EXPECT_EQ(w.Ctl(kSerial).text, L"123456789");
    EXPECT_EQ(w.Ctl(kPassword).text, L"");
    EXPECT_EQ(Messages(), std::vector<std::wstring>{kUnreadable});
    w.Click(kExit);
  });
  EXPECT_EQ(server.RequestCount(), 0u);
}

// The console front end with its streams in files: what it asked and said.
class ConsoleFrontEndTest : public CardTest {
 public:
  // Runs an update in the console with `input` typed; its exit status, and
  // what it wrote to standard error.
  std::pair<int, std::string> Run(const std::string& input) {
    const fs::path streams = outside / "streams";
    fs::create_directories(streams);
    WriteFile(streams / "in", input);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(OpenCFile(streams / "in", "rb"), std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(OpenCFile(streams / "out", "wb"), std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(OpenCFile(streams / "err", "wb"), std::fclose);
    EXPECT_TRUE(in && out && err);
    if (!in || !out || !err) return {-1, ""};
    int status = -1;
    {
      ConsoleHost console(L"kr7314", in.get(), out.get(), err.get());
      status = RunConsoleUpdate(console, false, false);
    }
    err.reset();
    return {status, ReadFile(streams / "err")};
  }
};

// A password the user's key can no longer turn back is asked for, the user
// told once why, and the password typed is saved so that it reads back.
TEST_F(ConsoleFrontEndTest, LostOrDamagedKeyLeadsToThePromptAndALaterSave) {
  const fs::path keyFile = card.parent_path() / "xdg" / "kr7314" / "protection.key";
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  std::vector<Case> cases{{"blob changed", [] { SpoilStoredPassword(); }}};
#ifndef _WIN32  // the system's own protection keeps no key file
  cases.push_back({"key deleted", [&] { fs::remove(keyFile); }});
  cases.push_back({"key truncated", [&] { fs::resize_file(keyFile, 16); }});
  cases.push_back({"key readable by everyone",
                   [&] { fs::permissions(keyFile, fs::perms::others_read, fs::perm_options::add); }});
#endif
  ServeList({{"a.bin", "alpha"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(card / "a.bin");  // so that the run downloads and saves pass.ini
    server.ClearRequests();
    ASSERT_TRUE(SaveCredentials(L"123456789", L"old"));
    c.spoil();

    const auto [status, err] = Run("typed\n");
    EXPECT_EQ(status, 0) << err;
    const std::string notice = text::ToUtf8(kUnreadable);
    ASSERT_NE(err.find(notice), std::string::npos) << err;
    EXPECT_EQ(err.find(notice, err.find(notice) + 1), std::string::npos) << "told once: " << err;
    EXPECT_LT(err.find(notice), err.find("Password: ")) << err;
    EXPECT_EQ(BodiesTo("/script/update.php"),
              std::vector<std::string>{"serial=123456789&pwd=typed&notify=1&clientversion=306"});

    const Credentials saved = LoadCredentials();
    EXPECT_EQ(saved.password, L"typed");
    EXPECT_FALSE(saved.passwordUnreadable);
  }
}

TEST_F(MainWindowTest, EmptyPasswordShowsMessage39AndReenables) {
  WriteFile(card / "ver.dat", "");  // a card, with nothing stored yet
  Open([this](TestDialogWindow& w) {
    w.Ctl(kSerial).Type(L"123456789");
    w.Click(kUpdate);
    for (int id : kWorkControls) EXPECT_FALSE(w.Ctl(id).enabled) << id;
    ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kUpdate).enabled; }, 10s));
    for (int id : kWorkControls) EXPECT_TRUE(w.Ctl(id).enabled) << id;
    EXPECT_EQ(Messages(), std::vector<std::wstring>{L"Need User ID and Password"});
    w.Click(kExit);
  });
  EXPECT_EQ(server.RequestCount(), 0u);
}

// A folder without ver.dat or pass.ini is used only once the user said Yes,
// and then not asked about again; the manual button never asks.
TEST_F(MainWindowTest, AFolderThatIsNoCardIsAskedAboutOnce) {
  ServeList({{"a.bin", "alpha"}});
  const std::wstring question = CardQuestionFor(card);
  Open([&](TestDialogWindow& w) {
    w.Ctl(kSerial).Type(L"123456789");
    w.Ctl(kPassword).Type(L"pw");
    w.Click(kUpdate);  // answered No
    ASSERT_EQ(host.MessageBoxes().size(), 1u);
    EXPECT_EQ(host.MessageBoxes()[0].text, question);
    EXPECT_EQ(host.MessageBoxes()[0].caption, L"kr7314");
    EXPECT_EQ(host.MessageBoxes()[0].icon, MbIcon::Question);
    EXPECT_EQ(host.MessageBoxes()[0].buttons, MbButtons::YesNo);
    EXPECT_FALSE(static_cast<CHalvexDlg&>(w.Dialog()).WorkerRunning());
    for (int id : kWorkControls) EXPECT_TRUE(w.Ctl(id).enabled) << id;
    EXPECT_EQ(server.RequestCount(), 0u);

    host.AnswerYesNo(IDYES);
    w.Click(kUpdate);
    ASSERT_TRUE(w.PumpUntil([&] { return !static_cast<CHalvexDlg&>(w.Dialog()).WorkerRunning(); }, 10s));
    EXPECT_EQ(ReadFile(card / "a.bin"), "alpha");
    fs::remove(card / "a.bin");
    fs::remove(card / "ver.dat");
    fs::remove(card / "pass.ini");  // looks like no card again: the Yes still counts
    w.Click(kUpdate);
    ASSERT_TRUE(w.PumpUntil([&] { return !static_cast<CHalvexDlg&>(w.Dialog()).WorkerRunning(); }, 10s));
    EXPECT_EQ(ReadFile(card / "a.bin"), "alpha");
    w.Click(kExit);
  });
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{question, question, L"Update complete", L"Update complete"}));
}

TEST_F(MainWindowTest, AFileSystemRootIsNeverTheCard) {
  ServeList({{"a.bin", "alpha"}});
  fs::current_path(card.root_path());
  Open([&](TestDialogWindow& w) {
    w.Ctl(kSerial).Type(L"123456789");
    w.Ctl(kPassword).Type(L"pw");
    host.AnswerYesNo(IDYES);  // would there be a question
    w.Click(kUpdate);
    for (int id : kWorkControls) EXPECT_TRUE(w.Ctl(id).enabled) << id;
    w.Click(kExit);
  });
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  const MessageBoxRecord refusal = host.MessageBoxes()[0];
  EXPECT_EQ(refusal.buttons, MbButtons::Ok);
  EXPECT_EQ(refusal.icon, MbIcon::Warning);
  EXPECT_NE(refusal.text.find(kRootRefusal), std::wstring::npos) << refusal.text;
  EXPECT_EQ(server.RequestCount(), 0u);
}

// The folder the program started in is never a card (here a file-system
// root): after the refusal the window offers the chooser, and the chosen card
// becomes the working folder, its stored serial and password shown, where
// the update runs and later runs stay.
TEST_F(MainWindowTest, StartedWhereNoCardCanBeTheChosenCardIsUpdated) {
  ServeList({{"a.bin", "alpha"}});
  ASSERT_TRUE(SaveCredentials(L"222222222", L"card-pw"));  // into the card's pass.ini
  const fs::path root = card.root_path();
  fs::current_path(root);
  host.AnswerFolder(card.wstring());
  Open([&](TestDialogWindow& w) {
    EXPECT_EQ(w.Ctl(kSerial).text, L"");
    w.Click(kUpdate);
    ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kUpdate).enabled; }, 10s));
    EXPECT_EQ(w.Ctl(kSerial).text, L"222222222");
    EXPECT_EQ(w.Ctl(kPassword).text, L"card-pw");
    EXPECT_EQ(fs::current_path(), fs::canonical(card));
    w.Click(kUpdate);  // the card is the working folder now: no question, no chooser
    ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kUpdate).enabled; }, 10s));
    w.Click(kExit);
  });
  const auto requests = host.FolderRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title, L"Choose the unit's SD card");
  EXPECT_EQ(fs::path(requests[0].initialFolder), root);
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_NE(messages[0].find(kRootRefusal), std::wstring::npos) << messages[0];
  EXPECT_EQ(messages[1], L"Update complete");
  EXPECT_EQ(ReadFile(card / "a.bin"), "alpha");
  const auto updates = BodiesTo("/script/update.php");
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_NE(updates[0].find("222222222"), std::string::npos) << updates[0];
}

// What the chooser leads to: a card runs; so does a folder that does not look
// like one (choosing it named it); a folder never a card is refused with
// its reason; a cancel does nothing. Whatever starts nothing leaves the working
// folder and the controls as they were. The question's No offers the chooser
// too; in Japanese the chooser asks in Japanese.
TEST_F(MainWindowTest, WhatTheChosenFolderLeadsTo) {
  struct Case {
    const char* name;
    bool startInCard;               // started in an empty folder and answering its question No
    const char* chosen;             // under the test's base folder; "/" the root; null a cancel
    bool chosenHoldsCard;           // the chosen folder holds a pass.ini
    std::vector<int> yesNo;         // answers to the questions, in order
    bool runs;
    std::vector<std::wstring> expectedHead;  // the first messages; checked by their start
  };
  const fs::path base = card.parent_path();
  const Case cases[] = {
      {"root, then a card", false, "other", true, {}, true, {L"cannot use "}},
      // Choosing a folder names it: no question follows.
      {"root, then an empty folder", false, "empty", false, {}, true, {L"cannot use "}},
      {"root, then the root", false, "/", false, {}, false, {L"cannot use ", L"cannot use "}},
      {"root, then cancel", false, nullptr, false, {}, false, {L"cannot use "}},
      {"No to the question, then a card", true, "other", true, {IDNO}, true, {L"Use "}},
      {"No to the question, then cancel", true, nullptr, false, {IDNO}, false, {L"Use "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost caseHost;
    ServeList({{"a.bin", "alpha"}});
    server.ClearRequests();
    const fs::path chosen = c.chosen == nullptr ? fs::path() : std::string(c.chosen) == "/" ? card.root_path() : base / c.chosen;
    fs::current_path(base);  // no folder can be removed while it is the working one
    std::error_code ec;
    fs::remove_all(base / "other", ec);
    fs::remove_all(base / "empty", ec);
    fs::remove_all(card, ec);
    fs::create_directories(card);
    if (c.chosen && std::string(c.chosen) != "/") fs::create_directories(chosen);
    if (c.chosenHoldsCard) WriteFile(chosen / "pass.ini", "serial=999999999\r\r\npass=stored\r\r\n");
    const fs::path start = c.startInCard ? card : card.root_path();
    fs::current_path(start);
    if (c.chosen) caseHost.AnswerFolder(chosen.wstring());
    else caseHost.AnswerFolder(std::nullopt);
    for (int answer : c.yesNo) caseHost.AnswerYesNo(answer);
    caseHost.ScriptDialog(102, [&](TestDialogWindow& w) {
      w.Ctl(kSerial).Type(L"123456789");
      w.Ctl(kPassword).Type(L"pw");
      w.Click(kUpdate);
      ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kUpdate).enabled; }, 10s));
      for (int id : kWorkControls) EXPECT_TRUE(w.Ctl(id).enabled) << id;
      EXPECT_EQ(w.Ctl(kSerial).text, L"123456789");  // typed: kept whatever the card stores
      w.Click(kExit);
    });
    CHalvexApp app(caseHost, {});
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(caseHost.FolderRequests().size(), 1u);
    std::vector<std::wstring> texts;
    for (const auto& box : caseHost.MessageBoxes()) texts.push_back(box.text);
    ASSERT_GE(texts.size(), c.expectedHead.size());
    for (std::size_t i = 0; i < c.expectedHead.size(); ++i)
      EXPECT_EQ(texts[i].rfind(c.expectedHead[i], 0), 0u) << texts[i];
    if (c.runs) {
      EXPECT_EQ(texts.back(), L"Update complete");
      EXPECT_EQ(ReadFile(chosen / "a.bin"), "alpha");
      EXPECT_EQ(fs::current_path(), fs::canonical(chosen));
    } else {
      EXPECT_EQ(texts.size(), c.expectedHead.size());
      EXPECT_EQ(server.RequestCount(), 0u);
      EXPECT_EQ(fs::current_path(), fs::canonical(start));
    }
  }
}

TEST_F(MainWindowTest, TheChooserAsksInJapanese) {
  host.UseTexts(Catalogue(kLangJapanese));
  fs::current_path(card.root_path());
  Open([](TestDialogWindow& w) {
    w.Click(kUpdate);
    w.Click(kExit);
  });
  ASSERT_EQ(host.FolderRequests().size(), 1u);
  EXPECT_EQ(host.FolderRequests()[0].title, L"本体の SD カードを選択してください");
}

// Serial and password that came from the previous folder's pass.ini give way
// to the chosen card's; a box the user typed into keeps what was typed.
TEST_F(MainWindowTest, TheChosenCardsCredentialsReplaceOnlyThePreviousFoldersOnes) {
#ifdef _WIN32
  GTEST_SKIP() << "the home folder is the profile's, which a test cannot move";
#else
  ServeList({{"a.bin", "alpha"}});
  ASSERT_TRUE(SaveCredentials(L"222222222", L"card-pw"));
  const fs::path home = outside / "home";
  fs::create_directories(home);
  const ScopedEnvironment homeHere("HOME", home.string().c_str());
  fs::current_path(home);
  ASSERT_TRUE(SaveCredentials(L"111111111", L"home-pw"));
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "password typed" : "as stored");
    fs::current_path(home);
    host.AnswerFolder(card.wstring());
    Open([&](TestDialogWindow& w) {
      EXPECT_EQ(w.Ctl(kSerial).text, L"111111111");
      if (typed) w.Ctl(kPassword).Type(L"typed-pw");
      w.Click(kUpdate);
      ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kUpdate).enabled; }, 10s));
      EXPECT_EQ(w.Ctl(kSerial).text, L"222222222");
      EXPECT_EQ(w.Ctl(kPassword).text, typed ? L"typed-pw" : L"card-pw");
      w.Click(kExit);
    });
  }
  EXPECT_FALSE(fs::exists(home / "a.bin"));
  EXPECT_EQ(ReadFile(card / "a.bin"), "alpha");
  const auto messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages[0].find(L"it is your home folder, not a card"), std::wstring::npos) << messages[0];
#endif
}

// Only a batch run tells how it went: 0 when the card is up to date
// afterwards, 1 otherwise; its boxes close by themselves after the timeout.
TEST_F(MainWindowTest, ExitStatusOfWindowRuns) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string answer;  // of the update request; empty: the list of one file
    bool card;
    int status;
    std::optional<std::chrono::seconds> timeout;
  };
  const Case cases[] = {
      {"batch, updated", {"b"}, "", true, 0, 60s},
      {"batch, up to date afterwards", {"b", "--message-timeout", "5"}, "", true, 0, 5s},
      {"batch, refused credentials", {"/b"}, "I\n", true, 1, 60s},
      {"batch, unreadable answer", {"-b"}, "X", true, 1, 60s},
      {"batch, folder not confirmed", {"b"}, "", false, 1, 60s},
      {"window, failed and closed by the user", {}, "I\n", true, 0, std::nullopt},
  };
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  const std::string passIni = ReadFile(card / "pass.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.SetMessageTimeout(std::nullopt);
    ServeList({{"a.bin", "alpha"}});
    if (!c.answer.empty()) server.Post("/script/update.php", LocalHttpServer::Reply(c.answer));
    server.ClearRequests();
    if (c.card) WriteFile(card / "pass.ini", passIni);
    else fs::remove(card / "pass.ini");
    const bool batch = !c.args.empty();
    const int status = Open([&](TestDialogWindow& w) {
      if (batch) {
        EXPECT_TRUE(w.PumpUntilEnded(20s));
        return;
      }
      w.Click(kUpdate);
      ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kUpdate).enabled; }, 10s));
      w.Click(kExit);
    }, c.args);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(host.MessageTimeout(), c.timeout);
    if (!c.card) {
      EXPECT_EQ(server.RequestCount(), 0u);
      EXPECT_TRUE(host.FolderRequests().empty()) << "nobody is there to choose";
    }
  }
}

// After the service refused the serial number or password, the password box
// is emptied and has the focus, ready for the right one.
TEST_F(MainWindowTest, RefusedCredentialsEmptyThePasswordBoxAndFocusIt) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"wrong"));
  server.Post("/script/update.php", LocalHttpServer::Reply("I\n"));
  Open([&](TestDialogWindow& w) {
    EXPECT_EQ(w.Ctl(kPassword).text, L"wrong");
    w.Click(kUpdate);
    ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kUpdate).enabled; }, 10s));
    EXPECT_EQ(w.Ctl(kPassword).text, L"");
    EXPECT_EQ(w.FocusedId(), kPassword);
    EXPECT_EQ(w.Ctl(kSerial).text, L"123456789");
    // The next run sends what is typed now, not the refused password.
    server.Post("/script/update.php", LocalHttpServer::Reply("X"));
    w.Ctl(kPassword).Type(L"right");
    w.Click(kUpdate);
    ASSERT_TRUE(w.PumpUntil([&] { return !static_cast<CHalvexDlg&>(w.Dialog()).WorkerRunning(); }, 10s));
    w.Click(kExit);
  });
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"Incorrect serial number or password", L"Invalid Response from server"}));
  EXPECT_EQ(BodiesTo("/script/update.php"),
            (std::vector<std::string>{"serial=123456789&pwd=wrong&notify=1&clientversion=306",
                                      "serial=123456789&pwd=right&notify=1&clientversion=306"}));
}

// Holds each file request until the test lets it through (bounded), so that
// the window can be looked at between the steps of a real run.
class FileGate {
 public:
  LocalHttpServer::Handler Wrap(LocalHttpServer::Handler inner) {
    return [this, inner](const LocalHttpServer::Request& req, httplib::Response& res) {
      if (req.body == "f=-1") return inner(req, res);  // the closing request is not a file
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (m_open.load() <= 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
      --m_open;
      inner(req, res);
    };
  }
  void Let(int files) { m_open += files; }

 private:
  std::atomic<int> m_open{0};
};

// Serves `entries` with every file request going through `handler` first.
void ServeListThrough(CardTest& test, const std::vector<ListEntry>& entries,
                      const std::function<LocalHttpServer::Handler(LocalHttpServer::Handler)>& wrap) {
  test.ServeList(entries);
  test.server.Post("/script/get.php", wrap(FileAnswers(entries)));
}

// A big file over a slow link: its name is in the status as soon as its
// answer begins, the counter shows the bytes of the run's downloads, and the
// bar is their share. While connecting the bar is empty.
TEST_F(MainWindowTest, AFileOnItsWayIsNamedAndItsBytesShown) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  FileGate listGate;
  ServeList({{"small.bin", "s"}, {"big.bin", std::string(1 << 20, 'x')}});
  server.Post("/script/update.php", listGate.Wrap(LocalHttpServer::Reply(ListAnswer({{"small.bin", "s"},
      {"big.bin", std::string(1 << 20, 'x')}}), "application/octet-stream")));
  const auto files = FileAnswers({{"small.bin", "s"}, {"big.bin", std::string(1 << 20, 'x')}});
  // The big file's first 300 KiB, then nothing until the window is closed.
  const auto slow = server.Stall("BF" + std::string(300 << 10, 'x'), 2 + (1 << 20), 30s);
  server.Post("/script/get.php", [&](const LocalHttpServer::Request& req, httplib::Response& res) {
    req.body == "f=1" ? slow(req, res) : files(req, res);
  });
  Open([&](TestDialogWindow& w) {
    w.Click(kUpdate);
    // Connecting, the list held back: an empty bar, never a full one.
    ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kStatus).text == L"Connecting to server.. \r\n"; }, 10s));
    EXPECT_EQ(w.Ctl(kCounter).text, L"0/0");
    EXPECT_LT(w.Ctl(kProgress).posExact, w.Ctl(kProgress).rangeUpper);
    EXPECT_EQ(w.Ctl(kProgress).posExact, w.Ctl(kProgress).rangeLower);
    listGate.Let(1);
    ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kCounter).text.find(L" 0.3 of ") != std::wstring::npos; }, 10s))
        << text::ToUtf8(w.Ctl(kCounter).text);
    EXPECT_TRUE(w.Ctl(kStatus).text.ends_with(L"Downloading file: big.bin")) << text::ToUtf8(w.Ctl(kStatus).text);
    // "file 2 of 2 · 0.3 of 1.0 MiB · 12.3 MiB/s · 0:01 left": the small file done, the big one on its way.
    const std::wstring counter = w.Ctl(kCounter).text;
    EXPECT_TRUE(counter.starts_with(L"file 2 of 2 \u00B7 0.3 of 1.0 MiB \u00B7 ")) << text::ToUtf8(counter);
    EXPECT_TRUE(counter.ends_with(L" left")) << text::ToUtf8(counter);
    // The bar: the bytes of both downloads, not the count of files.
    EXPECT_EQ(w.Ctl(kProgress).rangeLower, 0);
    EXPECT_EQ(w.Ctl(kProgress).rangeUpper, 1);
    EXPECT_NEAR(w.Ctl(kProgress).posExact, (1 + 300.0 * 1024) / (1 + 1024.0 * 1024), 0.001);
    host.AnswerYesNo(IDYES);
    w.Dialog().OnCancel();  // closed while the file is coming in, and stopped
  });
}

// After the box of a failed run the status keeps what failed and why, as
// the console prints it, in the user's language.
TEST_F(MainWindowTest, AFailureIsExplainedInTheStatusAfterItsBox) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  SetEnvironment("KR7314_SERVICE_URL", "http://127.0.0.1:1");  // nothing listens there
  for (const bool japanese : {false, true}) {
    host.UseTexts(Catalogue(japanese ? kLangJapanese : 0x0409));
    Open([&](TestDialogWindow& w) {
      w.Click(kUpdate);
      ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kUpdate).enabled && !w.Ctl(kStatus).text.empty(); }, 10s));
      const std::wstring status = w.Ctl(kStatus).text;
      const std::wstring line = japanese ? L"サービスのアドレス: http://127.0.0.1:1/script/update.php (接続できません)"
                                         : L"Service address: http://127.0.0.1:1/script/update.php (libcurl: no connection could be made)";
      EXPECT_TRUE(status.ends_with(L"\r\n" + line + L"\r\n")) << text::ToUtf8(status);
      w.Click(kExit);
    });
  }
  host.UseTexts(Catalogue());
}

// Logs the service took are gone from the card, and the status says so in
// the user's language, as the console prints it.
TEST_F(MainWindowTest, UploadedLogsAreALineOfTheStatus) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  ServeList({{"a.bin", "alpha"}});
  server.Post("/script/logsetdir.php", LocalHttpServer::Reply("OK"));
  server.Post("/script/logupload.php", LocalHttpServer::Reply("OK"));
  for (const bool japanese : {false, true}) {
    SCOPED_TRACE(japanese ? "Japanese" : "English");
    host.UseTexts(Catalogue(japanese ? kLangJapanese : 0x0409));
    WriteFile(card / "logs" / "one.log", "1");
    WriteFile(card / "logs" / "2026" / "two.log", "2");
    std::wstring status;
    Open([&](TestDialogWindow& w) {
      ASSERT_TRUE(w.PumpUntilEnded(20s));
      status = w.Ctl(kStatus).text;
    }, {"/b"});
    const std::wstring line = japanese ? L"2 個のログファイルをアップロードし、カードから削除しました"
                                       : L"2 log files uploaded and removed from the card";
    EXPECT_NE(status.find(L"\r\n" + line + L"\r\n"), std::wstring::npos) << text::ToUtf8(status);
    EXPECT_FALSE(fs::exists(card / "logs"));
  }
  host.UseTexts(Catalogue());
}

TEST_F(MainWindowTest, ProgressDisplay) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  FileGate gate;
  ServeListThrough(*this, {{"a.bin", "x"}, {"dir\\b.bin", "beta"}}, [&](auto inner) { return gate.Wrap(inner); });
  Open([&](TestDialogWindow& w) {
    auto& status = w.Ctl(kStatus);
    w.Click(kUpdate);
    // The list is in and the first file is on its way; its line comes with its answer.
    // The downloads are counted in bytes from none: 1 and 4 of them.
    ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kCounter).text.starts_with(L"file 1 of 2 \u00B7 0 of 5 B"); }, 10s))
        << text::ToUtf8(w.Ctl(kCounter).text);
    EXPECT_EQ(status.text, L"Connecting to server.. \r\n");
    EXPECT_EQ(status.selStart, static_cast<int>(status.text.size()));
    EXPECT_EQ(status.caretScrolledAt, static_cast<int>(status.text.size()));
    EXPECT_EQ(w.Ctl(kProgress).rangeLower, 0);
    EXPECT_EQ(w.Ctl(kProgress).rangeUpper, 1);
    EXPECT_EQ(w.Ctl(kProgress).posExact, 0.0);  // the range's start: nothing done
    // What the user typed into the box is replaced by the next progress.
    status.Type(L"typed by the user");
    gate.Let(1);
    ASSERT_TRUE(w.PumpUntil([&] {
      return w.Ctl(kCounter).text.starts_with(L"file 2 of 2 \u00B7 1 of 5 B") && status.text.ends_with(L"OK\r\n");
    }, 10s)) << text::ToUtf8(w.Ctl(kCounter).text);
    EXPECT_EQ(status.text, L"Connecting to server.. \r\nDownloading file: a.bin - 1 bytes OK\r\n");
    EXPECT_DOUBLE_EQ(w.Ctl(kProgress).posExact, 0.2);  // one byte of five
    // Appending touches only what is new.
    status.calls.clear();
    gate.Let(1);
    ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kUpdate).enabled; }, 10s));
    EXPECT_EQ(std::count(status.calls.begin(), status.calls.end(), L"SetWindowText"), 0);
    // The run ends as on the terminal: the summary, then that the card may go.
    EXPECT_TRUE(status.text.starts_with(L"Connecting to server.. \r\nDownloading file: a.bin - 1 bytes OK\r\n"
                                        L"Downloading file: dir\\b.bin - 4 bytes OK\r\nDownloaded 2 files, 5 B in "))
        << text::ToUtf8(status.text);
    EXPECT_TRUE(status.text.ends_with(L" 0 log files uploaded and removed.\r\nYou can now remove the card.\r\n"))
        << text::ToUtf8(status.text);
    EXPECT_EQ(status.caretScrolledAt, static_cast<int>(status.text.size()));
    EXPECT_TRUE(w.Ctl(kCounter).text.starts_with(L"file 2 of 2 \u00B7 5 of 5 B \u00B7 ")) << text::ToUtf8(w.Ctl(kCounter).text);
    EXPECT_EQ(w.Ctl(kProgress).posExact, 1.0);
    // A second run starts the text anew; its files are current now: nothing to download is a full bar.
    w.Click(kUpdate);
    ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kUpdate).enabled; }, 10s));
    EXPECT_TRUE(status.text.starts_with(L"Connecting to server.. \r\nDownloaded 0 files, 0 B in "))
        << text::ToUtf8(status.text);
    EXPECT_TRUE(status.text.ends_with(L"\r\nYou can now remove the card.\r\n")) << text::ToUtf8(status.text);
    EXPECT_EQ(w.Ctl(kCounter).text, L"2/2");
    EXPECT_EQ(w.Ctl(kProgress).posExact, 1.0);
    w.Click(kExit);
  });
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"Update complete", Catalogue().GetMsg(msg::kUpToDate)}));
}

// Draws of the status box: each shows what arrived since the one before.
std::size_t StatusDraws(const TestControl& status) {
  return static_cast<std::size_t>(std::count_if(status.calls.begin(), status.calls.end(), [](const std::wstring& c) {
    return c == L"SetWindowText" || c == L"ReplaceSel";
  }));
}

std::vector<ListEntry> ManyFiles(int n) {
  std::vector<ListEntry> entries;
  for (int i = 1; i <= n; ++i) entries.push_back({"f" + std::to_string(i), std::string(static_cast<std::size_t>(i % 7 + 1), 'x')});
  return entries;
}

std::wstring ManyFilesText(int n) {
  std::wstring text = L"Connecting to server.. \r\n";
  for (int i = 1; i <= n; ++i) {
    text += L"Downloading file: f" + std::to_wstring(i) + L" - " + std::to_wstring(i % 7 + 1) + L" bytes OK\r\n";
  }
  return text;
}

TEST_F(MainWindowTest, TheWorkerNeverWaitsForTheWindowToDrawAndNothingIsLost) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  ServeList(ManyFiles(200));
  Open([&](TestDialogWindow& w) {
    auto& status = w.Ctl(kStatus);
    w.Click(kUpdate);
    status.calls.clear();
    // 200 files while the window handles nothing: the run still reaches its end.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    const auto& dialog = static_cast<const CHalvexDlg&>(w.Dialog());
    // Until the run has ended, its closing lines included.
    while ((Messages().empty() || dialog.UpdateRunning()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    ASSERT_EQ(Messages(), std::vector<std::wstring>{L"Update complete"});
    EXPECT_FALSE(dialog.UpdateRunning());
    EXPECT_EQ(StatusDraws(status), 0u);
    ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kUpdate).enabled; }, 10s));
    EXPECT_TRUE(status.text.starts_with(ManyFilesText(200) + L"Downloaded 200 files, ")) << text::ToUtf8(status.text);
    EXPECT_TRUE(w.Ctl(kCounter).text.starts_with(L"file 200 of 200 \u00B7 798 of 798 B \u00B7 "))
        << text::ToUtf8(w.Ctl(kCounter).text);
    EXPECT_EQ(StatusDraws(status), 1u);  // everything in one go
    w.Click(kExit);
  });
}

TEST_F(MainWindowTest, ProgressIsDrawnAtMostEveryFewMillisecondsAndTheLastStepAlways) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  ServeListThrough(*this, ManyFiles(150), [](LocalHttpServer::Handler inner) -> LocalHttpServer::Handler {
    return [inner](const LocalHttpServer::Request& req, httplib::Response& res) {
      std::this_thread::sleep_for(2ms);
      inner(req, res);
    };
  });
  Open([&](TestDialogWindow& w) {
    auto& status = w.Ctl(kStatus);
    status.calls.clear();
    const auto start = std::chrono::steady_clock::now();
    w.Click(kUpdate);
    const bool finished = w.PumpUntil([&] { return w.Ctl(kUpdate).enabled; }, 30s);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(finished);
    EXPECT_TRUE(status.text.starts_with(ManyFilesText(150) + L"Downloaded 150 files, ")) << text::ToUtf8(status.text);
    EXPECT_TRUE(w.Ctl(kCounter).text.starts_with(L"file 150 of 150 \u00B7 597 of 597 B \u00B7 "))
        << text::ToUtf8(w.Ctl(kCounter).text);
    // One draw per 25 ms at most (and the first one at once).
    EXPECT_LE(StatusDraws(status), static_cast<std::size_t>(elapsed / 25ms) + 2);
    EXPECT_GE(StatusDraws(status), 2u);
    w.Click(kExit);
  });
}

TEST_F(MainWindowTest, BatchRunUpdatesAndClosesItself) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  const std::vector<ListEntry> entries{{"a.bin", "alpha"}, {"dir\\b.bin", "beta"}};
  ServeList(entries);
  std::vector<std::wstring> labels;
  const auto start = std::chrono::steady_clock::now();
  Open([&](TestDialogWindow& w) {
    // The update started during initialisation.
    for (int id : kWorkControls) EXPECT_FALSE(w.Ctl(id).enabled) << id;
    ASSERT_TRUE(w.PumpUntilEnded(20s));
    EXPECT_EQ(w.Result(), 0);
    EXPECT_NE(w.Ctl(kStatus).text.find(L"Downloading file: dir\\b.bin - 4 bytes OK\r\nDownloaded 2 files, "),
              std::wstring::npos);
    EXPECT_TRUE(w.Ctl(kStatus).text.ends_with(L"You can now remove the card.\r\n"));
    EXPECT_TRUE(w.Ctl(kCounter).text.starts_with(L"file 2 of 2 \u00B7 9 of 9 B \u00B7 ")) << text::ToUtf8(w.Ctl(kCounter).text);
  }, {"/b"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(ReadFile(card / "dir/b.bin"), "beta");
  EXPECT_TRUE(Messages().empty());  // no completion box in a batch run
  const auto updates = BodiesTo("/script/update.php");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0], "serial=123456789&pwd=pw&notify=1&batch=1&clientversion=306");
#ifndef _WIN32  // Windows keeps the history in the profile's local application data
  // The window's run is in the history like any other, without the password.
  const std::string history = ReadFile(outside / "state" / "kr7314" / "history.log");
  EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1) << history;
  EXPECT_NE(history.find("\tcard=" + fs::canonical(card).string() + "\t"), std::string::npos) << history;
  EXPECT_NE(history.find("\toutcome=updated\tfiles=2\t"), std::string::npos) << history;
  EXPECT_EQ(history.find("pw"), std::string::npos) << history;
#endif
}

TEST_F(MainWindowTest, SwitchEWithoutANewerClientOnlyStartsTheUpdate) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  ServeList({{"a.bin", "alpha"}});
  WriteFile(card / "kr7314", "the installed client");
  Open([&](TestDialogWindow& w) {
    ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kUpdate).enabled; }, 10s));
    w.Click(kExit);
  }, {"/e"});
  EXPECT_EQ(BodiesTo("/script/update.php"),
            std::vector<std::string>{"serial=123456789&pwd=pw&notify=1&clientversion=306"});
  EXPECT_EQ(ReadFile(card / "a.bin"), "alpha");
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"Update complete"});
  EXPECT_EQ(ReadFile(card / "kr7314"), "the installed client");  // nothing exchanged
  EXPECT_FALSE(fs::exists(card / "old_kr7314"));
}

// The client an installed program kept and started with "/e" (here the suite
// itself, run from the folder named as the kept clients'): its first run says
// that the program was updated, and the card's client files are not its own.
TEST_F(MainWindowTest, AKeptClientThatTookOverSaysSoAndLeavesTheCardsClientFiles) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  ServeList({{"a.bin", "alpha"}});
  WriteFile(card / "old_kr7314", "not this program's");
  const fs::path keptClients = fs::path(RunningProgramPath()).parent_path();
  for (const bool fromKept : {true, false}) {
    SCOPED_TRACE(fromKept ? "started from the kept clients' folder" : "installed elsewhere");
    std::wstring status;
    host.ScriptDialog(102, [&](TestDialogWindow& w) {
      ASSERT_TRUE(w.PumpUntil([&] { return w.Ctl(kUpdate).enabled && !w.Ctl(kStatus).text.empty(); }, 10s));
      status = w.Ctl(kStatus).text;
      w.Click(kExit);
    });
    CHalvexApp app(host, {"/e"});
    app.SetKeptClients(fromKept ? keptClients : outside / "kept");
    EXPECT_FALSE(app.InitInstance());
    const std::wstring notice = L"kr7314 was updated to version 306";
    EXPECT_EQ(status.find(notice) != std::wstring::npos, fromKept) << text::ToUtf8(status);
    EXPECT_EQ(ReadFile(card / "old_kr7314"), "not this program's");
  }
  EXPECT_EQ(ReadFile(card / "a.bin"), "alpha");
}

TEST_F(MainWindowTest, SwitchesAreExactAndCaseSensitive) {
  struct Case {
    std::vector<std::string> args;
    bool updates;
    bool refused;  // an argument that is neither a switch nor an option
  };
  const Case cases[] = {{{"b"}, true, false},        {{"-b"}, true, false},    {{"/e"}, true, false},
                        {{"e"}, true, false},        {{"/E"}, false, true},    {{"-B"}, false, true},
                        {{"--e"}, false, true},      {{"eb"}, false, true},    {{"e1"}, false, true},
                        {{"x", "/b"}, true, true},   {{"--console"}, false, false},
                        {{"--card", "b"}, false, false}, {{"--card"}, false, true},
                        {{"--message-timeout", "0"}, false, true}, {{"--message-timeout", "5"}, false, false}};
  for (const auto& c : cases) {
    const auto options = ParseProgramOptions(c.args);
    EXPECT_EQ(options.switches.m_bSwitch || options.switches.m_eSwitch, c.updates) << ::testing::PrintToString(c.args);
    EXPECT_EQ(!options.errors.empty(), c.refused) << ::testing::PrintToString(c.args);
  }
  const auto both = ParseProgramOptions({"/e", "-b"});
  EXPECT_EQ(both.switches.m_eSwitch, 1);
  EXPECT_EQ(both.switches.m_bSwitch, 1);
  // As a batch run's new client is started in a terminal.
  const auto relaunched = ParseProgramOptions({"/e", "/b", "--console"});
  EXPECT_EQ(relaunched.switches.m_eSwitch, 1);
  EXPECT_EQ(relaunched.switches.m_bSwitch, 1);
  EXPECT_TRUE(relaunched.console);
  EXPECT_TRUE(relaunched.errors.empty());
}

TEST_F(MainWindowTest, ClosingDuringASlowDownloadEndsPromptlyWithoutAPartialFile) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  ServeList({{"big.bin", std::string(100, 'x')}});
  server.Post("/script/get.php", server.Stall("BFxxxx", 2 + 100, 30s));
  const auto start = std::chrono::steady_clock::now();
  std::size_t requestsAfterNo = 0;
  const int status = Open([&](TestDialogWindow& w) {
    w.Click(kUpdate);
    // The update request is recorded once answered; the file request then hangs in the stall.
    ASSERT_TRUE(w.PumpUntil([&] { return server.RequestCount() >= 1; }, 10s));
    std::this_thread::sleep_for(300ms);
    // Closing asks first; No keeps the run going.
    host.AnswerYesNo(IDNO);
    w.Dialog().OnCancel();
    EXPECT_FALSE(w.Ended());
    EXPECT_TRUE(static_cast<CHalvexDlg&>(w.Dialog()).WorkerRunning());
    EXPECT_FALSE(w.Ctl(kUpdate).enabled);
    w.PumpUntil([] { return false; }, 200ms);
    requestsAfterNo = server.RequestCount();
    // Yes stops it at once.
    host.AnswerYesNo(IDYES);
    w.Dialog().OnCancel();  // the window is closed while the file is coming in
    EXPECT_TRUE(w.Ended());
  });
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_EQ(status, 1) << "a run the user stopped is no success";
  EXPECT_GE(requestsAfterNo, 1u);
  EXPECT_FALSE(fs::exists(card / "big.bin"));
  for (const auto& f : fs::directory_iterator(card)) EXPECT_NE(f.path().extension(), ".tmp") << f.path();
  const std::wstring question = L"Stop the update? The card will be only partly updated.";
  ASSERT_EQ(host.MessageBoxes().size(), 2u);
  for (const auto& box : host.MessageBoxes()) {
    EXPECT_EQ(box.text, question);
    EXPECT_EQ(box.buttons, MbButtons::YesNo);
  }
  // Nothing of the card was replaced yet: the record says so.
  const auto record = OwnLastRunRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->outcome, "cancelled");
  EXPECT_EQ(record->state, "unchanged");
}

// A window closed with Yes after a file was replaced: the card is partly
// updated, on record, and the program's status says the run failed. The
// question is in the user's language.
TEST_F(MainWindowTest, StoppingAfterAFileWasReplacedLeavesThePartlyUpdatedCardOnRecord) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  host.UseTexts(Catalogue(kLangJapanese));
  ServeList({{"small.bin", "s"}, {"big.bin", std::string(1000, 'x')}});
  const auto files = FileAnswers({{"small.bin", "s"}, {"big.bin", std::string(1000, 'x')}});
  const auto slow = server.Stall("BFxx", 2 + 1000, 30s);
  server.Post("/script/get.php", [&](const LocalHttpServer::Request& req, httplib::Response& res) {
    req.body == "f=1" ? slow(req, res) : files(req, res);
  });
  const int status = Open([&](TestDialogWindow& w) {
    w.Click(kUpdate);
    ASSERT_TRUE(w.PumpUntil([&] { return fs::exists(card / "small.bin"); }, 10s));
    w.PumpUntil([] { return false; }, 300ms);
    host.AnswerYesNo(IDYES);
    w.Dialog().OnCancel();
    EXPECT_TRUE(w.Ended());
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"アップデートを中止しますか？カードは一部しか更新されません。"});
  const auto record = OwnLastRunRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->outcome, "cancelled");
  EXPECT_EQ(record->state, "partly-updated");
  EXPECT_EQ(record->files, 1);
}

}  // namespace

}  // namespace kr7314
