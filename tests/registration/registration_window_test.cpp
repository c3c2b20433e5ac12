// The policy and registration dialogs in real windows (wx host, under a display).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "base/MessageCatalogue.h"
#include "framework/wx/WxDialogWindow.h"
#include "framework/wx/WxHost.h"
#include "framework/wx/WxTesting.h"
#include "registration/AgreeDialog.h"
#include "net/HttpSession.h"
#include "registration/RegDialog.h"
#include "tests/wx/BoxAnswerer.h"
#include "tests/wx/WxTestHost.h"
#include "tests/support/Environment.h"
#include "tests/support/LocalHttpServer.h"

namespace kr7314 {

using namespace std::chrono_literals;

namespace {

// A dialog with a hook that runs inside its modal loop once the window is
// up, and a guard that ends it should a failing test leave it open.
template <typename Dialog>
class Windowed : public Dialog {
 public:
  using Dialog::Dialog;
  // The dialog's own setup runs first and its return value is passed on, so the focus behaves as
  // in the plain class. CallAfter only queues the hook: it runs once the event loop is going, not
  // in the middle of the setup. Without a window for the dialog it is skipped.
  bool OnInitDialog() override {
    const bool defaultFocus = Dialog::OnInitDialog();
    wxTheApp->CallAfter([this] {
      if (WxDialogWindow* window = TestWxHost().WindowOf(*this)) whileOpen(*window);
    });
    // Runs on the dialog's event loop, so it can end a dialog that a failed hook left open. The
    // one shot after 30 s records a failure and ends with -1, and the test run goes on instead of
    // hanging.
    guard.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      ADD_FAILURE() << "dialog left open";
      this->EndDialog(-1);
    });
    guard.StartOnce(30000);
    return defaultFocus;
  }
  // Must be set before DoModal, since calling an empty std::function throws.
  std::function<void(WxDialogWindow&)> whileOpen;
  wxTimer guard;
};

// The condition is never true, so this always lasts the full time, handling window events
// meanwhile. A plain sleep would leave painting and queued events undone.
void Settle(std::chrono::milliseconds time = 150ms) { TestWxHost().WaitPumping([] { return false; }, time); }

std::string ScreenshotPath(const std::string& name) {
  std::filesystem::create_directories(KR7314_SCREENSHOT_DIR);
  return std::string(KR7314_SCREENSHOT_DIR) + "/" + name;
}

// Clicks a button that ends the dialog.
void Click(WxDialogWindow& window, int id) {
  // Waits until the frame is hidden, so it fits only buttons that really close the window; a click
  // that the form refuses would be reported as a failure.
  EXPECT_TRUE(ClickControl(*window.Widget(id), [&] { return !window.Frame().IsShown(); })) << id;
}

class RegistrationWindows : public ::testing::Test {
 public:
  // The host and the environment are shared by all tests in the process, so a language set by one
  // test would carry over into the next.
  void TearDown() override {
    SetEnvironment("LC_ALL", "C");
    TestWxHost().UseTexts(Catalogue(0x0409));
  }
};

// The cast is not checked at run time: the widget with this id has to be a wxRichTextCtrl.
wxRichTextCtrl& PolicyText(WxDialogWindow& window) {
  return *static_cast<wxRichTextCtrl*>(window.Widget(kPolicyTextId));
}

struct PolicyCase {
  const char* locale;
  std::uint16_t language;
  const wchar_t* title;
  const wchar_t* heading;
  const char* screenshot;
  int button;  // pressed to end; 0: Escape
  int expected;
};

// Shows the policy twice: both showings hold the whole document, formatted.
// The screenshot is of the first showing: a window shown later in the same
// process is not always painted on the screen when captured.
void CheckPolicy(const PolicyCase& c) {
  // Locale and catalogue are both set before the dialog is built, so its texts come up in the
  // language of the case.
  SetEnvironment("LC_ALL", c.locale);
  TestWxHost().UseTexts(Catalogue(c.language));
  for (int showing = 0; showing < 2; ++showing) {
    Windowed<CAgreeDialog> dialog(TestWxHost());
    dialog.whileOpen = [&](WxDialogWindow& window) {
      Settle(300ms);
      EXPECT_EQ(window.Title(), c.title);
      wxRichTextCtrl& text = PolicyText(window);
      const std::wstring shown = text.GetValue().ToStdWstring();
      EXPECT_TRUE(shown.starts_with(c.heading)) << showing;
      EXPECT_TRUE(shown.ends_with(L"privacy@kestrel-road.example")) << "the whole policy, showing " << showing;
      EXPECT_EQ(shown.find(L"\\"), std::wstring::npos) << "no RTF control words in the text";
      wxRichTextAttr heading, body;
      // Position 1 lies within the first line, which has to be bold.
      ASSERT_TRUE(text.GetStyle(1, heading));
      EXPECT_EQ(heading.GetFontWeight(), wxFONTWEIGHT_BOLD);
      // Finds the second line break and goes three further, which lands inside the third line. In
      // "AB\n\nText" the breaks are at 2 and 3, giving position 6, the "x". The text must have at
      // least two line breaks for this to work.
      const long bodyAt = static_cast<long>(shown.find(L'\n', shown.find(L'\n') + 1)) + 3;
      ASSERT_TRUE(text.GetStyle(bodyAt, body));
      EXPECT_NE(body.GetFontWeight(), wxFONTWEIGHT_BOLD);
      if (showing == 0) {
        EXPECT_TRUE(SaveWindowScreenshot(window.Frame(), ScreenshotPath(c.screenshot)));
      }
      if (c.button) {
        Click(window, c.button);
      } else {
        // A simulated key goes to the window that has the focus. Putting it on the OK button keeps
        // Escape away from the text control and shows that it cancels even from there.
        window.Control(IDOK)->SetFocus();
        Settle(100ms);
        wxUIActionSimulator().Char(WXK_ESCAPE);
        // The key is only an event in the queue, so the loop has to run for it to close the dialog
        // before the hook returns.
        Settle(300ms);
      }
    };
    EXPECT_EQ(dialog.DoModal(), c.expected);
  }
}

TEST_F(RegistrationWindows, EnglishPolicyFormattedAndAcceptIsOk) {
  CheckPolicy({"C", 0x0409, L"Privacy policy", L"KR7314 Privacy Policy", "policy_en.png", IDOK, IDOK});
}

TEST_F(RegistrationWindows, JapanesePolicyFormattedAndEscapeIsCancel) {
  CheckPolicy({"ja_JP.UTF-8", 0x0411, L"ユーザー登録につきまして", L"KR7314 個人情報の取り扱いについて",
               "policy_ja.png", 0, IDCANCEL});
}

TEST_F(RegistrationWindows, DenyIsCancel) {
  Windowed<CAgreeDialog> dialog(TestWxHost());
  dialog.whileOpen = [&](WxDialogWindow& window) {
    Settle(300ms);
    EXPECT_EQ(window.Control(IDCANCEL)->GetWindowText(), L"Deny");
    Click(window, IDCANCEL);
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(RegistrationWindows, FormLimitsEachBoxAndAnEmptyFieldShows67) {
  using namespace RegDialogIds;
  Windowed<CRegDialog> dialog(TestWxHost());
  // Has to exist before OK is clicked, because the warning box is modal and holds up the form
  // until something answers it.
  BoxAnswerer answerer;
  dialog.whileOpen = [&](WxDialogWindow& window) {
    Settle(300ms);
    EXPECT_EQ(window.Title(), L"User registration");
    EXPECT_EQ(window.Control(kZipLabel)->GetWindowText(), L"P.C.");
    const std::pair<int, int> limits[] = {{kName, 32}, {kCompany, 32}, {kAddress1, 32}, {kAddress2, 32}, {kPhone, 20},
                                          {kFax, 20},  {kEmail, 255},  {kZip, 7},       {kDistributor, 32}};
    for (const auto& [id, limit] : limits) EXPECT_EQ(window.Control(id)->GetLimitText(), limit) << id;
    // Fax and zip are both left empty, but only the fax is required, so it alone causes the
    // refusal.
    const std::pair<int, const wchar_t*> typed[] = {{kName, L"山田 花子"}, {kCompany, L"Garage"},
                                                    {kDistributor, L"Shop"}, {kAddress1, L"1-2-3"},
                                                    {kAddress2, L"Yokohama"}, {kPhone, L"045"},
                                                    {kEmail, L"h@example.com"}};
    for (const auto& [id, text] : typed) window.Control(id)->SetWindowText(text);
    EXPECT_TRUE(SaveWindowScreenshot(window.Frame(), ScreenshotPath("registration_form_en.png")));
    // Waits for the box to be answered and not for the window to close, since a refused form stays
    // open; Click would fail here.
    ClickControl(*window.Widget(IDOK), [&] { return answerer.answered; });  // the fax is empty
    Settle(300ms);
    EXPECT_EQ(answerer.shown.text, L"Please fill all the fields");
    // The refusal must leave what was typed in place, the Japanese name included, so the user has
    // only the missing field to fill in.
    for (const auto& [id, text] : typed) EXPECT_EQ(window.Control(id)->GetWindowText(), text) << id;
    Click(window, IDCANCEL);
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(answerer.answered);
}

// The form sends on OK while the windows keep handling their events: a
// service that answers after 2 s delays no timer tick by more than 200 ms,
// OK and Cancel take nothing meanwhile, and the form then ends with OK and
// the service's verdict in the slot.
TEST_F(RegistrationWindows, TheFormsRequestLeavesTheWindowsAnswering) {
  using namespace RegDialogIds;
  LocalHttpServer server;
  // Atomic because the server's handler sets it on another thread while the timer reads it on the
  // window's thread.
  std::atomic<bool> answered{false};
  server.Post("/script/register.php", server.After(2s, [&](const LocalHttpServer::Request& req, httplib::Response& res) {
    answered = true;
    LocalHttpServer::Reply(" Done")(req, res);
  }));
  ScopedEnvironment service("KR7314_SERVICE_URL", server.BaseUrl().c_str());
  CHttpSession session;
  // 99 is a start value that the form has to overwrite, so the check against kRegAccepted cannot
  // pass by itself.
  std::int32_t result = 99;
  Windowed<CRegDialog> dialog(TestWxHost());
  dialog.m_session = &session;
  dialog.m_result = &result;
  std::chrono::steady_clock::duration longestGap{};
  int ticksWhileOut = 0;
  bool buttonsDisabled = true;
  wxTimer ticker;
  auto lastTick = std::chrono::steady_clock::now();
  ticker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    const auto now = std::chrono::steady_clock::now();
    // Counts only ticks between the request's arrival and its answer, the time in which the form
    // could block the window's thread.
    if (server.RequestCount() > 0 && !answered) {
      // The first such tick is left out of the gap because the tick before it came before the
      // request was seen; from the second on, both ends lie within the wait.
      if (ticksWhileOut++ > 0) longestGap = std::max(longestGap, now - lastTick);
      // One tick that finds either button enabled makes the flag false for good, so the buttons
      // must stay disabled for the whole wait.
      if (WxDialogWindow* window = TestWxHost().WindowOf(dialog))
        buttonsDisabled = buttonsDisabled && !window->Widget(IDOK)->IsEnabled() && !window->Widget(IDCANCEL)->IsEnabled();
    }
    lastTick = now;
  });
  dialog.whileOpen = [&](WxDialogWindow& window) {
    Settle(300ms);
    for (int id : {kName, kCompany, kDistributor, kAddress1, kAddress2, kPhone, kFax, kEmail})
      window.Control(id)->SetWindowText(L"x");
    // At 50 ms a tick, the 2 s wait has room for about 40. The test asks for 20, which leaves
    // slack for a slow machine but still fails if the window stops handling events.
    ticker.Start(50);
    Click(window, IDOK);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  ticker.Stop();
  EXPECT_TRUE(answered);
  EXPECT_EQ(result, kRegAccepted);
  EXPECT_GE(ticksWhileOut, 20) << "ticked through the 2 s";
  EXPECT_LT(longestGap, 200ms) << std::chrono::duration_cast<std::chrono::milliseconds>(longestGap).count() << " ms";
  EXPECT_TRUE(buttonsDisabled);
  // Exactly one request: the form must not send again while the first is out.
  EXPECT_EQ(server.RequestCount(), 1u);
}

}  // namespace

}  // namespace kr7314
