// The main window in a real window of the wx host (run under Xvfb).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/MainWindow.h"
#include "base/Text.h"
#include "base/MessageCatalogue.h"
#include "framework/wx/WxDialogWindow.h"
#include "framework/wx/WxHost.h"
#include "framework/wx/WxTesting.h"
#include "service/Credentials.h"
#include "tests/support/CardFixture.h"
#include "tests/wx/WxTestHost.h"
#include "tests/support/Environment.h"

namespace kr7314 {

using namespace std::chrono_literals;
using namespace MainWindowIds;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr int kWorkControls[] = {kUpdate, kSerial, kPassword, kNotify, kChangeUserInfo, kExit, kManual};

// Runs `step` inside the window's modal loop once it has been shown for a moment.
class WhenOpen {
 public:
  WhenOpen(CHalvexDlg& dialog, std::function<void(WxDialogWindow&)> step) : m_dialog(dialog), m_step(std::move(step)) {
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      WxDialogWindow* window = TestWxHost().WindowOf(m_dialog);
      if (!window) return;
      m_timer.Stop();
      m_step(*window);
    });
    m_timer.Start(300, wxTIMER_ONE_SHOT);
  }

 private:
  CHalvexDlg& m_dialog;
  std::function<void(WxDialogWindow&)> m_step;
  wxTimer m_timer;
};

std::wstring TextOf(WxDialogWindow& w, int id) {
  if (auto* text = dynamic_cast<wxTextCtrl*>(w.Widget(id))) return text->GetValue().ToStdWstring();
  return w.Widget(id)->GetLabel().ToStdWstring();
}

void Pump(std::chrono::milliseconds d) {
  TestWxHost().WaitPumping([] { return false; }, d);
}

// A real mouse click in the middle of a control, waiting for its effect.
void ClickOn(WxDialogWindow& w, int id, const std::function<bool()>& effect) {
  EXPECT_TRUE(ClickControl(*w.Widget(id), effect)) << id;
}

// Answers message boxes as they come up: a box runs its own modal loop, so only
// a timer reaches it. `whileShown` runs once with the box still up, as soon
// as `ready` holds.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::function<void()> whileShown = {}, std::function<bool()> ready = {})
      : m_whileShown(std::move(whileShown)), m_ready(std::move(ready)) {
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (m_ready && !m_ready()) return;
      if (auto box = FindOpenMessageBox()) {
        shown.push_back(*box);
        if (m_whileShown) std::exchange(m_whileShown, nullptr)();
        AnswerOpenMessageBox(answers.empty() ? IDOK : answers[std::min(shown.size(), answers.size()) - 1]);
      }
    });
    m_timer.Start(30);
  }
  std::vector<OpenMessageBoxInfo> shown;
  std::vector<int> answers;  // for the boxes in order; the last one repeats; none: OK

 private:
  std::function<void()> m_whileShown;
  std::function<bool()> m_ready;
  wxTimer m_timer;
};

std::string Shot(const std::string& name) {
  fs::create_directories(KR7314_SCREENSHOT_DIR);
  return std::string(KR7314_SCREENSHOT_DIR) + "/" + name;
}

class MainWindowInAWindow : public CardTest {
 public:
  // The wx host is shared by the whole suite: each test starts in English.
  void SetUp() override {
    CardTest::SetUp();
    TestWxHost().UseTexts(Catalogue());
    SetEnvironment("XDG_STATE_HOME", (outside / "state").string());  // the run history
  }
  void TearDown() override {
    TestWxHost().UseTexts(Catalogue());
    TestWxHost().SetMessageTimeout(std::nullopt);
    CardTest::TearDown();
  }
};

TEST_F(MainWindowInAWindow, StartsEmptyInEnglishWithTheFocusOnUpdate) {
  CHalvexDlg dialog(TestWxHost());
  WhenOpen step(dialog, [&](WxDialogWindow& w) {
    EXPECT_EQ(w.Frame().GetTitle().ToStdWstring(), L"KR7314 software update (v306)");
    EXPECT_EQ(TextOf(w, kSerial), L"");
    EXPECT_EQ(TextOf(w, kPassword), L"");
    EXPECT_EQ(TextOf(w, kStatus), L"");
    EXPECT_EQ(TextOf(w, kCounter), L"");
    EXPECT_TRUE(static_cast<wxCheckBox*>(w.Widget(kNotify))->GetValue());
    EXPECT_FALSE(w.Widget(kWiFi)->IsShown());
    EXPECT_EQ(wxWindow::FindFocus(), w.Widget(kUpdate));
    EXPECT_EQ(TextOf(w, kUpdate), L"Start update");
    EXPECT_TRUE(SaveWindowScreenshot(w.Frame(), Shot("main_window_en.png")));
    dialog.EndDialog(IDOK);
  });
  dialog.DoModal();
}

TEST_F(MainWindowInAWindow, JapaneseCaptions) {
  TestWxHost().UseTexts(Catalogue(kLangJapanese));
  CHalvexDlg dialog(TestWxHost());
  WhenOpen step(dialog, [&](WxDialogWindow& w) {
    EXPECT_EQ(w.Frame().GetTitle().ToStdWstring(), L"KR7314  ｱｯﾌﾟﾃﾞｰﾄ (v306)");
    EXPECT_EQ(TextOf(w, kUpdate), L"アップデートチェック");
    EXPECT_EQ(TextOf(w, kSerialLabel), L"本体シリアルNO");
    EXPECT_TRUE(SaveWindowScreenshot(w.Frame(), Shot("main_window_ja.png")));
    dialog.EndDialog(IDOK);
  });
  dialog.DoModal();
}

TEST_F(MainWindowInAWindow, EmptyPasswordShowsMessage39ThenEverythingIsEnabled) {
  WriteFile(card / "ver.dat", "");  // a card, with nothing stored yet
  CHalvexDlg dialog(TestWxHost());
  WxDialogWindow* open = nullptr;
  bool disabledWhileShown = true;
  BoxAnswerer answerer([&] {
    for (int id : kWorkControls) disabledWhileShown = disabledWhileShown && open && !open->Widget(id)->IsEnabled();
  });
  WhenOpen step(dialog, [&](WxDialogWindow& w) {
    open = &w;
    static_cast<wxTextCtrl*>(w.Widget(kSerial))->ChangeValue(L"123456789");
    ClickOn(w, kUpdate, [&] { return !w.Widget(kUpdate)->IsEnabled() || !answerer.shown.empty(); });
    EXPECT_TRUE(TestWxHost().WaitPumping(
        [&] { return !answerer.shown.empty() && w.Widget(kUpdate)->IsEnabled(); }, 10s));
    for (int id : kWorkControls) EXPECT_TRUE(w.Widget(id)->IsEnabled()) << id;
    dialog.EndDialog(IDOK);
  });
  dialog.DoModal();
  ASSERT_EQ(answerer.shown.size(), 1u);
  EXPECT_EQ(answerer.shown[0].text, L"Need User ID and Password");
  EXPECT_EQ(answerer.shown[0].caption, L"kr7314");
  EXPECT_TRUE(disabledWhileShown);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(MainWindowInAWindow, ARunDisablesTheControlsAndTheViewFollowsTheFiles) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  std::vector<ListEntry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back({"dir\\file" + std::to_string(i) + ".bin", std::string(100 + i, 'x')});
  ServeList(entries);
  server.Post("/script/get.php", [entries](const LocalHttpServer::Request& req, httplib::Response& res) {
    const int index = std::atoi(req.body.c_str() + 2);
    if (index < 0) return res.set_content("OK", "text/plain");
    std::this_thread::sleep_for(25ms);
    res.set_content("BF" + entries[static_cast<std::size_t>(index)].contents, "application/octet-stream");
  });
  CHalvexDlg dialog(TestWxHost());
  WxDialogWindow* open = nullptr;
  std::vector<std::wstring> counters;
  bool sawDisabled = false;
  std::wstring finalText, finalCounter;
  long insertion = -1, last = -2;
  int barValue = -1, barRange = -2;
  // The completion box comes up at the end: look at the window then, once it
  // has drawn the last steps (it draws at most every few milliseconds).
  BoxAnswerer answerer([&] {
    auto* status = static_cast<wxTextCtrl*>(open->Widget(kStatus));
    finalText = status->GetValue().ToStdWstring();
    insertion = status->GetInsertionPoint();
    last = status->GetLastPosition();
    finalCounter = TextOf(*open, kCounter);
    auto* bar = static_cast<wxGauge*>(open->Widget(kProgress));
    barValue = bar->GetValue();
    barRange = bar->GetRange();
  }, [&] { return !dialog.ProgressWaiting(); });
  WhenOpen step(dialog, [&](WxDialogWindow& w) {
    open = &w;
    ClickOn(w, kUpdate, [&] { return !w.Widget(kUpdate)->IsEnabled() || !answerer.shown.empty(); });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (answerer.shown.empty() && std::chrono::steady_clock::now() < deadline) {
      Pump(20ms);
      counters.push_back(TextOf(w, kCounter));
      bool allDisabled = true;
      for (int id : kWorkControls) allDisabled = allDisabled && !w.Widget(id)->IsEnabled();
      sawDisabled = sawDisabled || allDisabled;
    }
    EXPECT_TRUE(TestWxHost().WaitPumping([&] { return w.Widget(kUpdate)->IsEnabled(); }, 10s));
    dialog.EndDialog(IDOK);
  });
  dialog.DoModal();
  ASSERT_EQ(answerer.shown.size(), 1u);
  EXPECT_EQ(answerer.shown[0].text, L"Update complete");
  EXPECT_TRUE(sawDisabled);
  EXPECT_TRUE(finalText.ends_with(L"Downloading file: dir\\file39.bin - 139 bytes OK\r\n") ||
              finalText.ends_with(L"Downloading file: dir\\file39.bin - 139 bytes OK\n"))
      << finalText.substr(finalText.size() > 80 ? finalText.size() - 80 : 0);
  EXPECT_EQ(insertion, last);  // the caret at the end, scrolled into view
  EXPECT_EQ(finalCounter, L"40/40");
  EXPECT_EQ(barValue, barRange);
  // The counter label followed the files: several distinct values on the way.
  std::sort(counters.begin(), counters.end());
  counters.erase(std::unique(counters.begin(), counters.end()), counters.end());
  EXPECT_GE(counters.size(), 5u);
  EXPECT_EQ(ReadFile(card / "dir/file39.bin"), std::string(139, 'x'));
}

// Ends `dialog` should a test's wait fail, so that nothing waits for ever.
class Guard {
 public:
  Guard(CHalvexDlg& dialog, std::chrono::milliseconds after) {
    m_timer.Bind(wxEVT_TIMER, [&dialog](wxTimerEvent&) {
      ADD_FAILURE() << "the window was still open";
      AnswerOpenMessageBox(IDNO);
      dialog.EndDialog(-1);
    });
    m_timer.StartOnce(static_cast<int>(after.count()));
  }

 private:
  wxTimer m_timer;
};

// A big file over a slow link, in the real window in both languages: the
// status names it while it comes in, the counter shows its bytes and the
// bar moves within its step. Then a run against no service: after its box
// the status says which address failed and libcurl's words.
TEST_F(MainWindowInAWindow, TheWindowTellsWhatComesInAndWhyARunFailed) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  const std::string big(1 << 20, 'x');
  ServeList({{"big.bin", big}});
  // 32 KiB every 100 ms: about three seconds for the file.
  server.Post("/script/get.php", [slow = server.Trickle("BF" + big, 32 << 10, 100ms)](
                                     const LocalHttpServer::Request& req, httplib::Response& res) {
    req.body == "f=-1" ? res.set_content("OK", "text/plain") : slow(req, res);
  });
  server.Post("/script/logsetdir.php", LocalHttpServer::Reply("OK"));
  server.Post("/script/logupload.php", LocalHttpServer::Reply("OK"));
  for (const bool japanese : {false, true}) {
    SCOPED_TRACE(japanese ? "Japanese" : "English");
    const std::string language = japanese ? "ja" : "en";
    TestWxHost().UseTexts(Catalogue(japanese ? kLangJapanese : 0x0409));
    WriteFile(card / "logs" / "one.log", "1");  // taken before the file comes
    SetEnvironment("KR7314_SERVICE_URL", server.BaseUrl());
    std::wstring status, counter;
    int firstValue = -1, barValue = -1, barRange = -1;
    {
      CHalvexDlg dialog(TestWxHost());
      Guard guard(dialog, 30s);
      WhenOpen step(dialog, [&](WxDialogWindow& w) {
        ClickOn(w, kUpdate, [&] { return !w.Widget(kUpdate)->IsEnabled(); });
        EXPECT_TRUE(TestWxHost().WaitPumping([&] { return TextOf(w, kCounter).find(L" MiB") != std::wstring::npos; }, 10s));
        auto* bar = static_cast<wxGauge*>(w.Widget(kProgress));
        firstValue = bar->GetValue();
        // The bar grows while the file comes in.
        EXPECT_TRUE(TestWxHost().WaitPumping([&] { return bar->GetValue() > firstValue; }, 5s));
        status = static_cast<wxTextCtrl*>(w.Widget(kStatus))->GetValue().ToStdWstring();
        counter = TextOf(w, kCounter);
        barValue = bar->GetValue();
        barRange = bar->GetRange();
        EXPECT_TRUE(SaveWindowScreenshot(w.Frame(), Shot("main_window_download_" + language + ".png")));
        dialog.OnCommand(IDCANCEL);  // closed while the file comes in
      });
      dialog.DoModal();
    }
    const std::wstring named = japanese ? L"ダウンロードソフト: big.bin" : L"Downloading file: big.bin";
    EXPECT_NE(status.find(named), std::wstring::npos) << text::ToUtf8(status);
    const std::wstring logs = japanese ? L"1 個のログファイルをアップロードし、カードから削除しました"
                                       : L"1 log file uploaded and removed from the card";
    EXPECT_NE(status.find(logs), std::wstring::npos) << text::ToUtf8(status);
    // "0/1 · 0.4 of 1.0 MiB · 312.5 KiB/s · 0:02 left"
    EXPECT_TRUE(counter.starts_with(L"0/1 \u00B7 ")) << text::ToUtf8(counter);
    EXPECT_NE(counter.find(japanese ? L" / 1.0 MiB \u00B7 " : L" of 1.0 MiB \u00B7 "), std::wstring::npos)
        << text::ToUtf8(counter);
    EXPECT_NE(counter.find(japanese ? L"\u00B7 残り " : L" left"), std::wstring::npos) << text::ToUtf8(counter);
    // Part of the one entry, not all of it.
    EXPECT_GT(firstValue, 0);
    EXPECT_LT(barValue, barRange);

    SetEnvironment("KR7314_SERVICE_URL", "http://127.0.0.1:1");  // nothing listens there
    std::wstring failed;
    {
      CHalvexDlg dialog(TestWxHost());
      Guard guard(dialog, 30s);
      BoxAnswerer answerer;
      WhenOpen step(dialog, [&](WxDialogWindow& w) {
        ClickOn(w, kUpdate, [&] { return !w.Widget(kUpdate)->IsEnabled(); });
        // The refused connection is tried four times, 7 s of pauses in all.
        EXPECT_TRUE(TestWxHost().WaitPumping([&] { return !answerer.shown.empty(); }, 20s));
        auto* box = static_cast<wxTextCtrl*>(w.Widget(kStatus));
        EXPECT_TRUE(TestWxHost().WaitPumping(
            [&] { return w.Widget(kUpdate)->IsEnabled() && box->GetValue().find(L"libcurl") != wxString::npos; }, 10s));
        failed = box->GetValue().ToStdWstring();
        EXPECT_TRUE(SaveWindowScreenshot(w.Frame(), Shot("main_window_failed_" + language + ".png")));
        dialog.EndDialog(IDOK);
      });
      dialog.DoModal();
    }
    const std::wstring address = (japanese ? L"サービスのアドレス: " : L"Service address: ") +
                                 std::wstring(L"http://127.0.0.1:1/script/update.php (libcurl: ");
    EXPECT_NE(failed.find(address), std::wstring::npos) << text::ToUtf8(failed);
  }
}

// Before the first update of a folder that does not look like a card the
// window asks; No offers the folder chooser, and with it cancelled leaves
// everything as it was; Yes runs the update and the folder is not asked about
// again.
TEST_F(MainWindowInAWindow, AFolderThatIsNoCardIsAskedAboutFirst) {
  ServeList({{"a.bin", "alpha"}});
  CHalvexDlg dialog(TestWxHost());
  BoxAnswerer answerer;
  answerer.answers = {IDNO, IDYES, IDOK};
  int choosersOffered = 0;
  bool chooserShowing = false;
  wxTimer chooserUser;
  chooserUser.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    const bool shown = FindOpenFolderChooser().has_value();
    if (shown && !chooserShowing) {
      ++choosersOffered;
      CancelOpenFolderChooser();
    }
    chooserShowing = shown;
  });
  chooserUser.Start(50);
  bool enabledAfterNo = false, askedAgain = false;
  std::size_t requestsAfterNo = 99;
  WhenOpen step(dialog, [&](WxDialogWindow& w) {
    static_cast<wxTextCtrl*>(w.Widget(kSerial))->ChangeValue(L"123456789");
    static_cast<wxTextCtrl*>(w.Widget(kPassword))->ChangeValue(L"pw");
    ClickOn(w, kUpdate, [&] { return answerer.shown.size() >= 1; });
    Pump(300ms);
    requestsAfterNo = server.RequestCount();
    enabledAfterNo = !dialog.WorkerRunning();
    for (int id : kWorkControls) enabledAfterNo = enabledAfterNo && w.Widget(id)->IsEnabled();
    ClickOn(w, kUpdate, [&] { return answerer.shown.size() >= 2; });
    EXPECT_TRUE(TestWxHost().WaitPumping([&] { return answerer.shown.size() >= 3 && w.Widget(kUpdate)->IsEnabled(); }, 20s));
    fs::remove(card / "a.bin");
    fs::remove(card / "pass.ini");
    fs::remove(card / "ver.dat");
    ClickOn(w, kUpdate, [&] { return answerer.shown.size() >= 4; });
    EXPECT_TRUE(TestWxHost().WaitPumping([&] { return w.Widget(kUpdate)->IsEnabled(); }, 20s));
    askedAgain = answerer.shown.back().text != L"Update complete";
    dialog.EndDialog(IDOK);
  });
  Guard guard(dialog, 60s);
  dialog.DoModal();
  const std::wstring question = L"Use " + fs::canonical(card).wstring() + L" as the unit's SD card?";
  ASSERT_GE(answerer.shown.size(), 3u);
  EXPECT_EQ(answerer.shown[0].text, question);
  EXPECT_EQ(answerer.shown[0].caption, L"kr7314");
  EXPECT_TRUE(enabledAfterNo);
  EXPECT_EQ(requestsAfterNo, 0u);
  EXPECT_EQ(answerer.shown[1].text, question);
  EXPECT_EQ(answerer.shown[2].text, L"Update complete");
  EXPECT_EQ(choosersOffered, 1);
  EXPECT_FALSE(askedAgain);
  EXPECT_EQ(ReadFile(card / "a.bin"), "alpha");
}

// Started where no card can be (a file-system root): after the refusal the
// native folder chooser opens over the window. Cancelled, nothing starts;
// the card chosen in it the next time is updated, its stored serial shown.
TEST_F(MainWindowInAWindow, WhereNoCardCanBeTheCardIsChosenInTheFolderChooser) {
  ServeList({{"a.bin", "alpha"}});
  ASSERT_TRUE(SaveCredentials(L"222222222", L"card-pw"));  // the card's pass.ini
  fs::current_path(card.root_path());
  CHalvexDlg dialog(TestWxHost());
  BoxAnswerer answerer;
  std::vector<OpenFolderChooserInfo> choosers;
  bool showing = false, pressed = false;
  wxTimer user;
  user.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    const auto open = FindOpenFolderChooser();
    if (!open) {
      showing = false;
      return;
    }
    if (!showing) {
      showing = true;
      choosers.push_back(*open);
      if (choosers.size() == 1) CancelOpenFolderChooser();
      else ShowFolderInOpenFolderChooser(card.string());
    } else if (choosers.size() == 2 && !pressed) {
      pressed = PressChooseInOpenFolderChooser(card.string());
    }
  });
  user.Start(50);
  bool enabledAfterCancel = false;
  std::size_t requestsAfterCancel = 99;
  std::wstring serial;
  WhenOpen step(dialog, [&](WxDialogWindow& w) {
    ClickOn(w, kUpdate, [&] { return choosers.size() >= 1; });
    EXPECT_TRUE(TestWxHost().WaitPumping([&] { return !showing && w.Widget(kUpdate)->IsEnabled(); }, 10s));
    Pump(300ms);
    requestsAfterCancel = server.RequestCount();
    enabledAfterCancel = !dialog.WorkerRunning();
    for (int id : kWorkControls) enabledAfterCancel = enabledAfterCancel && w.Widget(id)->IsEnabled();
    ClickOn(w, kUpdate, [&] { return choosers.size() >= 2; });
    EXPECT_TRUE(TestWxHost().WaitPumping([&] { return answerer.shown.size() >= 3 && w.Widget(kUpdate)->IsEnabled(); }, 20s));
    serial = TextOf(w, kSerial);
    dialog.EndDialog(IDOK);
  });
  Guard guard(dialog, 60s);
  dialog.DoModal();
  user.Stop();
  ASSERT_EQ(choosers.size(), 2u);
  EXPECT_EQ(choosers[0].title, L"Choose the unit's SD card");
  EXPECT_TRUE(enabledAfterCancel);
  EXPECT_EQ(requestsAfterCancel, 0u);
  ASSERT_EQ(answerer.shown.size(), 3u);
  EXPECT_NE(answerer.shown[0].text.find(L"it is the root of a file system, not a card"), std::wstring::npos);
  EXPECT_EQ(answerer.shown[2].text, L"Update complete");
  EXPECT_EQ(serial, L"222222222");
  EXPECT_EQ(ReadFile(card / "a.bin"), "alpha");
}

// The service refused the password: once the run is over, the password box
// is empty and has the focus.
TEST_F(MainWindowInAWindow, RefusedCredentialsEmptyThePasswordBoxAndFocusIt) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"wrong"));
  server.Post("/script/update.php", LocalHttpServer::Reply("I\n"));
  CHalvexDlg dialog(TestWxHost());
  BoxAnswerer answerer;
  std::wstring password = L"unread", serial;
  bool focused = false;
  WhenOpen step(dialog, [&](WxDialogWindow& w) {
    ClickOn(w, kUpdate, [&] { return !w.Widget(kUpdate)->IsEnabled() || !answerer.shown.empty(); });
    EXPECT_TRUE(TestWxHost().WaitPumping(
        [&] { return !answerer.shown.empty() && w.Widget(kUpdate)->IsEnabled(); }, 15s));
    Pump(200ms);
    password = TextOf(w, kPassword);
    serial = TextOf(w, kSerial);
    focused = w.FocusedControl() && w.FocusedControl()->Id() == kPassword;
    dialog.EndDialog(IDOK);
  });
  Guard guard(dialog, 40s);
  dialog.DoModal();
  ASSERT_EQ(answerer.shown.size(), 1u);
  EXPECT_EQ(answerer.shown[0].text, L"Incorrect serial number or password");
  EXPECT_EQ(password, L"");
  EXPECT_EQ(serial, L"123456789");
  EXPECT_TRUE(focused);
}

// A batch run on a folder that does not look like a card: nobody answers the
// question, which closes as No after the timeout; the window closes by itself
// and the run counts as failed.
TEST_F(MainWindowInAWindow, ABatchRunsUnansweredCardQuestionIsNo) {
  ServeList({{"a.bin", "alpha"}});
  TestWxHost().SetMessageTimeout(1s);
  CHalvexDlg dialog(TestWxHost());
  dialog.m_autoStart = true;
  dialog.m_batch = true;
  std::optional<OpenMessageBoxInfo> seen;
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!seen) seen = FindOpenMessageBox();
  });
  watch.Start(30);
  Guard guard(dialog, 20s);
  const auto start = std::chrono::steady_clock::now();
  dialog.DoModal();
  const auto took = std::chrono::steady_clock::now() - start;
  watch.Stop();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->text, L"Use " + fs::canonical(card).wstring() + L" as the unit's SD card?");
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 10s);
  EXPECT_EQ(dialog.ExitStatus(), 1);
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_FALSE(fs::exists(card / "a.bin"));
}

TEST_F(MainWindowInAWindow, ClosingDuringASlowDownloadEndsPromptlyWithoutAPartialFile) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  ServeList({{"big.bin", std::string(100, 'x')}});
  server.Post("/script/get.php", server.Stall("BFxxxx", 2 + 100, 30s));
  CHalvexDlg dialog(TestWxHost());
  std::chrono::steady_clock::duration closing{};
  WhenOpen step(dialog, [&](WxDialogWindow& w) {
    ClickOn(w, kUpdate, [&] { return !w.Widget(kUpdate)->IsEnabled(); });
    ASSERT_TRUE(TestWxHost().WaitPumping([&] { return server.RequestCount() >= 1; }, 10s));
    Pump(300ms);
    const auto start = std::chrono::steady_clock::now();
    dialog.OnCommand(IDCANCEL);  // what Escape does
    closing = std::chrono::steady_clock::now() - start;
  });
  dialog.DoModal();
  EXPECT_LT(closing, 5s);
  EXPECT_FALSE(fs::exists(card / "big.bin"));
  for (const auto& f : fs::directory_iterator(card)) EXPECT_NE(f.path().extension(), ".tmp") << f.path();
  EXPECT_FALSE(FindOpenMessageBox());
}

TEST_F(MainWindowInAWindow, ManualSavedOverAnExistingFileAsksFirstAndIsOpened) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  const std::string pdf = "%PDF-1.4 manual " + std::string(5000, 'p');
  server.Get("/doc/manual_en.pdf", LocalHttpServer::Reply(pdf, "application/pdf"));
  server.Post("/script/manual.php", LocalHttpServer::Reply("PDF AT: " + server.Url("/doc/manual_en.pdf")));
  const fs::path target = outside / "manual.pdf";
  WriteFile(target, "an older file");
  const fs::path opened = outside / "opened.txt";
  WriteFile(outside / "viewer.sh", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\n");
  fs::permissions(outside / "viewer.sh", fs::perms::owner_all);
  SetEnvironment("KR7314_OPEN_COMMAND", (outside / "viewer.sh").string());

  CHalvexDlg dialog(TestWxHost());
  std::optional<OpenFileChooserInfo> chooser;
  std::optional<OpenMessageBoxInfo> replaceQuestion;
  // The save dialog and its replace question run their own loops: a timer answers them.
  wxTimer answer;
  bool pressed = false;
  answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!chooser) {
      if ((chooser = FindOpenFileChooser())) ChooseInOpenFileChooser(target.string());
    } else if (!pressed) {
      pressed = PressSaveInOpenFileChooser(target.parent_path().string());
    } else if (!replaceQuestion) {
      if ((replaceQuestion = FindOpenMessageBox())) ConfirmReplaceInOpenMessageBox();
    }
  });
  answer.Start(50);
  std::wstring counter;
  WhenOpen step(dialog, [&](WxDialogWindow& w) {
    // The worker may open the chooser, and be done, before the click's wait looks again.
    ClickOn(w, kManual, [&] { return chooser || !w.Widget(kManual)->IsEnabled(); });
    EXPECT_TRUE(TestWxHost().WaitPumping([&] { return w.Widget(kManual)->IsEnabled(); }, 20s));
    counter = TextOf(w, kCounter);
    dialog.EndDialog(IDOK);
  });
  dialog.DoModal();
  answer.Stop();
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->currentName, L"manual_en.pdf");
  EXPECT_TRUE(chooser->overwriteConfirmation);
  EXPECT_EQ(chooser->filterName, L"PDF Document (*.pdf)");
  ASSERT_TRUE(replaceQuestion) << "saving over an existing file asks first";
  EXPECT_EQ(ReadFile(target), pdf);
  for (int i = 0; i < 100 && !fs::exists(opened); ++i) Pump(20ms);
  EXPECT_EQ(ReadFile(opened), target.string());
  EXPECT_EQ(counter, L"0/0");
}

// Accepts the privacy policy whenever it shows: it runs a modal loop of its
// own, so only a timer reaches it.
class PolicyAccepter {
 public:
  PolicyAccepter() {
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      const wxString title(TestWxHost().Texts().GetMsg(69));
      for (wxWindow* top : wxTopLevelWindows) {
        auto* policy = dynamic_cast<wxDialog*>(top);
        if (!policy || policy == m_last || !policy->IsShown() || policy->GetTitle() != title) continue;
        wxWindow* accept = policy->FindWindow(IDOK);
        if (!accept || !accept->IsEnabled()) continue;
        ++accepted;
        m_last = policy;  // it may still show for a moment after the click
        wxCommandEvent click(wxEVT_BUTTON, IDOK);
        click.SetEventObject(accept);
        accept->HandleWindowEvent(click);
        return;
      }
    });
    m_timer.Start(30);
  }
  int accepted = 0;

 private:
  wxDialog* m_last = nullptr;
  wxTimer m_timer;
};

// The main window that also takes the test's pings, posted from another
// thread with their number; it notes when each was handled and what the
// window showed then.
class PingedMainWindow : public CHalvexDlg {
 public:
  static constexpr unsigned kPing = 0x7F20;
  using CHalvexDlg::CHalvexDlg;

  void OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
    if (message != kPing) return CHalvexDlg::OnWindowMessage(message, wParam, lParam);
    bool disabled = true;
    for (int id : kWorkControls) disabled = disabled && !GetDlgItem(id)->IsWindowEnabled();
    std::lock_guard lock(mutex);
    handled[wParam] = std::chrono::steady_clock::now();
    controlsDisabled = controlsDisabled && disabled;
    statusWhilePinged = GetDlgItem(kStatus)->GetWindowText();
  }

  std::mutex mutex;
  std::map<std::uintptr_t, std::chrono::steady_clock::time_point> posted, handled;
  bool controlsDisabled = true;
  std::wstring statusWhilePinged;
};

// The change of user information against a service that answers after 5 s:
// the window keeps handling what is posted to it (each ping within 200 ms)
// with its work controls disabled, shows the flow's box at the end and then
// gives the controls back.
TEST_F(MainWindowInAWindow, ChangingUserInfoKeepsTheWindowAnsweringWhileTheServiceIsSlow) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  std::atomic<bool> answered{false};
  server.Post("/script/update.php", server.After(5s, [&](const LocalHttpServer::Request& req, httplib::Response& res) {
    answered = true;
    LocalHttpServer::Reply("I no")(req, res);
  }));
  PingedMainWindow dialog(TestWxHost());
  PolicyAccepter policy;
  bool disabledWhileBoxShown = true;
  WxDialogWindow* open = nullptr;
  BoxAnswerer answerer([&] {
    for (int id : kWorkControls) disabledWhileBoxShown = disabledWhileBoxShown && !open->Widget(id)->IsEnabled();
  });
  std::atomic<bool> stop{false};
  // Pings while the request is with the service, every 50 ms.
  std::thread pinger([&] {
    for (std::uintptr_t n = 0; !stop; std::this_thread::sleep_for(50ms)) {
      if (server.RequestCount() == 0 || answered) continue;
      {
        std::lock_guard lock(dialog.mutex);
        dialog.posted[n] = std::chrono::steady_clock::now();
      }
      dialog.PostMessage(PingedMainWindow::kPing, n++, 0);
    }
  });
  bool enabledAfter = false;
  WhenOpen step(dialog, [&](WxDialogWindow& w) {
    open = &w;
    ClickOn(w, kChangeUserInfo, [&] { return !w.Widget(kChangeUserInfo)->IsEnabled() || !answerer.shown.empty(); });
    EXPECT_TRUE(TestWxHost().WaitPumping(
        [&] { return !answerer.shown.empty() && w.Widget(kChangeUserInfo)->IsEnabled(); }, 20s));
    stop = true;
    Pump(300ms);  // the last pings
    enabledAfter = true;
    for (int id : kWorkControls) enabledAfter = enabledAfter && w.Widget(id)->IsEnabled();
    dialog.EndDialog(IDOK);
  });
  Guard guard(dialog, 40s);
  dialog.DoModal();
  stop = true;
  pinger.join();

  EXPECT_EQ(policy.accepted, 1);
  ASSERT_EQ(answerer.shown.size(), 1u);
  EXPECT_EQ(answerer.shown[0].text, L"Incorrect serial number or password");
  EXPECT_TRUE(answered);
  EXPECT_GE(dialog.posted.size(), 40u) << "pinged through the 5 s";
  auto slowest = std::chrono::steady_clock::duration::zero();
  for (const auto& [n, at] : dialog.posted) {
    const auto it = dialog.handled.find(n);
    ASSERT_NE(it, dialog.handled.end()) << "ping " << n << " was never handled";
    slowest = std::max(slowest, it->second - at);
  }
  EXPECT_LT(slowest, 200ms) << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms";
  EXPECT_TRUE(dialog.controlsDisabled);
  EXPECT_TRUE(dialog.statusWhilePinged.starts_with(L"Connecting to server..")) << dialog.statusWhilePinged.size();
  EXPECT_TRUE(disabledWhileBoxShown);
  EXPECT_TRUE(enabledAfter);
}

// Closing the window while the service has not answered ends the request
// promptly: the window does not wait for the service, and shows nothing more.
TEST_F(MainWindowInAWindow, ClosingWhileTheChangeOfUserInfoWaitsForTheServiceEndsPromptly) {
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  server.Post("/script/update.php", server.After(60s, LocalHttpServer::Reply("U x")));
  CHalvexDlg dialog(TestWxHost());
  PolicyAccepter policy;
  std::optional<OpenMessageBoxInfo> box;
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!box) box = FindOpenMessageBox();
  });
  watch.Start(30);
  std::chrono::steady_clock::duration closing{};
  WhenOpen step(dialog, [&](WxDialogWindow& w) {
    ClickOn(w, kChangeUserInfo, [&] { return !w.Widget(kChangeUserInfo)->IsEnabled(); });
    ASSERT_TRUE(TestWxHost().WaitPumping([&] { return server.RequestCount() >= 1; }, 10s));
    Pump(300ms);
    const auto start = std::chrono::steady_clock::now();
    dialog.OnCommand(IDCANCEL);  // what Escape does
    closing = std::chrono::steady_clock::now() - start;
  });
  Guard guard(dialog, 40s);
  dialog.DoModal();
  Pump(300ms);
  watch.Stop();
  EXPECT_EQ(policy.accepted, 1);
  EXPECT_LT(closing, 5s);
  EXPECT_FALSE(dialog.WorkerRunning());
  EXPECT_FALSE(box) << "a closing window shows no box";
}

}  // namespace

}  // namespace kr7314
