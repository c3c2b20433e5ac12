#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/MessageCatalogue.h"
#include "service/Credentials.h"
#include "tests/support/CardFixture.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using namespace MainWindowIds;
namespace fs = std::filesystem;

constexpr int kWorkControls[] = {kUpdate, kSerial, kPassword, kNotify, kChangeUserInfo, kExit, kManual};

class MainWindowTest : public CardTest {
 public:
  // Runs the main window with `script`, then lets it pump until it ends.
  int Open(std::function<void(TestDialogWindow&)> script, std::vector<std::string> args = {}) {
    host.ScriptDialog(102, std::move(script));
    CHalvexApp app(host, std::move(args));
    EXPECT_FALSE(app.InitInstance());
    return lastResult;
  }
  int lastResult = 0;
};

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
  SelectLanguage(0x0411);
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

TEST_F(MainWindowTest, EmptyPasswordShowsMessage39AndReenables) {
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

TEST_F(MainWindowTest, ProgressDisplay) {
  Open([](TestDialogWindow& w) {
    auto& dialog = static_cast<CHalvexDlg&>(w.Dialog());
    auto post = [&](int count, int total) {
      g_progress.count = count;
      g_progress.total = total;
      g_progress.BeginHandOver(&dialog);
      ASSERT_TRUE(w.PumpUntil([&] { return !g_progress.Busy() && !dialog.ProgressWaiting(); }, 5s));
    };
    g_progress.ReplaceStatusText(L"Connecting to server.. \r\n");
    post(0, 0);
    EXPECT_EQ(w.Ctl(kCounter).text, L"0/0");
    g_progress.AppendStatusText(L"Downloading file: a - 1 bytes OK\r\n");
    post(3, 10);
    auto& status = w.Ctl(kStatus);
    EXPECT_EQ(w.Ctl(kCounter).text, L"3/10");
    EXPECT_EQ(w.Ctl(kProgress).rangeLower, 1);
    EXPECT_EQ(w.Ctl(kProgress).rangeUpper, 10);
    EXPECT_EQ(w.Ctl(kProgress).pos, 3);
    EXPECT_EQ(status.text, L"Connecting to server.. \r\nDownloading file: a - 1 bytes OK\r\n");
    EXPECT_EQ(status.selStart, static_cast<int>(status.text.size()));
    EXPECT_EQ(status.caretScrolledAt, static_cast<int>(status.text.size()));
    // Appending touches only what is new.
    status.calls.clear();
    g_progress.AppendStatusText(L"more\r\n");
    post(4, 70000);
    EXPECT_EQ(std::count(status.calls.begin(), status.calls.end(), L"SetWindowText"), 0);
    EXPECT_TRUE(status.text.ends_with(L"OK\r\nmore\r\n"));
    EXPECT_EQ(w.Ctl(kProgress).rangeUpper, 70000);
    // What the user typed into the box is replaced by the next progress.
    status.Type(L"typed by the user");
    post(4, 10);
    EXPECT_EQ(status.text, L"Connecting to server.. \r\nDownloading file: a - 1 bytes OK\r\nmore\r\n");
    g_progress.ReplaceStatusText(L"new run\r\n");
    post(0, 0);
    EXPECT_EQ(status.text, L"new run\r\n");
    w.Click(kExit);
  });
}

// Draws of the status box: each shows what arrived since the one before.
std::size_t StatusDraws(const TestControl& status) {
  return static_cast<std::size_t>(std::count_if(status.calls.begin(), status.calls.end(), [](const std::wstring& c) {
    return c == L"SetWindowText" || c == L"ReplaceSel";
  }));
}

TEST_F(MainWindowTest, TheWorkerNeverWaitsForTheWindowToDrawAndNothingIsLost) {
  Open([](TestDialogWindow& w) {
    auto& dialog = static_cast<CHalvexDlg&>(w.Dialog());
    auto& status = w.Ctl(kStatus);
    status.calls.clear();
    // 200 hand-overs, one of them starting the text anew, while the window handles nothing.
    auto worker = std::async(std::launch::async, [&] {
      for (int i = 1; i <= 200; ++i) {
        if (i == 100) {
          g_progress.ReplaceStatusText(L"second run\r\n");
        } else {
          g_progress.AppendStatusText(L"line " + std::to_wstring(i) + L"\r\n");
        }
        g_progress.count = i;
        g_progress.total = 200;
        if (!g_progress.HandOver(&dialog)) return false;
      }
      return true;
    });
    ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(worker.get());
    ASSERT_TRUE(w.PumpUntil([&] { return !dialog.ProgressWaiting(); }, 5s));
    std::wstring expected = L"second run\r\n";
    for (int i = 101; i <= 200; ++i) expected += L"line " + std::to_wstring(i) + L"\r\n";
    EXPECT_EQ(status.text, expected);
    EXPECT_EQ(w.Ctl(kCounter).text, L"200/200");
    EXPECT_EQ(StatusDraws(status), 1u);  // everything in one go
    w.Click(kExit);
  });
}

TEST_F(MainWindowTest, ProgressIsDrawnAtMostEveryFewMillisecondsAndTheLastStepAlways) {
  Open([](TestDialogWindow& w) {
    auto& dialog = static_cast<CHalvexDlg&>(w.Dialog());
    auto& status = w.Ctl(kStatus);
    status.calls.clear();
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    std::thread worker([&] {
      for (int i = 1; i <= 150; ++i) {
        g_progress.AppendStatusText(L"step " + std::to_wstring(i) + L"\r\n");
        g_progress.count = i;
        g_progress.total = 150;
        g_progress.HandOver(&dialog);
        std::this_thread::sleep_for(2ms);
      }
      done = true;
    });
    const bool finished = w.PumpUntil([&] { return done && !dialog.ProgressWaiting(); }, 20s);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(status.text.ends_with(L"step 149\r\nstep 150\r\n"));
    EXPECT_EQ(w.Ctl(kCounter).text, L"150/150");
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
    EXPECT_TRUE(w.Ctl(kStatus).text.ends_with(L"Downloading file: dir\\b.bin - 4 bytes OK\r\n"));
    EXPECT_EQ(w.Ctl(kCounter).text, L"2/2");
  }, {"/b"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(ReadFile(card / "dir/b.bin"), "beta");
  EXPECT_TRUE(Messages().empty());  // no completion box in a batch run
  const auto updates = BodiesTo("/script/update.php");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0], "serial=123456789&pwd=pw&notify=1&batch=1&clientversion=306");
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

TEST_F(MainWindowTest, SwitchesAreExactAndCaseSensitive) {
  struct Case {
    std::vector<std::string> args;
    bool updates;
  };
  const Case cases[] = {{{"b"}, true},  {{"-b"}, true},   {{"/e"}, true}, {{"e"}, true},  {{"/E"}, false},
                        {{"-B"}, false}, {{"--e"}, false}, {{"eb"}, false}, {{"e1"}, false}, {{"x", "/b"}, true},
                        {{"--console"}, false}, {{"--card", "b"}, false}};
  for (const auto& c : cases) {
    const auto options = ParseProgramOptions(c.args);
    EXPECT_EQ(options.switches.m_bSwitch || options.switches.m_eSwitch, c.updates) << ::testing::PrintToString(c.args);
  }
  const auto both = ParseProgramOptions({"/e", "-b"});
  EXPECT_EQ(both.switches.m_eSwitch, 1);
  EXPECT_EQ(both.switches.m_bSwitch, 1);
}

TEST_F(MainWindowTest, ClosingDuringASlowDownloadEndsPromptlyWithoutAPartialFile) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  ServeList({{"big.bin", std::string(100, 'x')}});
  server.Post("/script/get.php", server.Stall("BFxxxx", 10 * 1024 * 1024, 30s));
  const auto start = std::chrono::steady_clock::now();
  Open([&](TestDialogWindow& w) {
    w.Click(kUpdate);
    // The update request is recorded once answered; the file request then hangs in the stall.
    ASSERT_TRUE(w.PumpUntil([&] { return server.RequestCount() >= 1; }, 10s));
    std::this_thread::sleep_for(300ms);
    w.Dialog().OnCancel();  // the window is closed while the file is coming in
    EXPECT_TRUE(w.Ended());
  });
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_FALSE(fs::exists(card / "big.bin"));
  for (const auto& f : fs::directory_iterator(card)) EXPECT_NE(f.path().extension(), ".tmp") << f.path();
  EXPECT_TRUE(Messages().empty());  // a closing window asks nothing
}

}  // namespace
