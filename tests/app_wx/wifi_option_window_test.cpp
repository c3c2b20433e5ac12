// `kr7314 --wifi` in a real window of the wx host (run under Xvfb): the WiFi
// settings dialog alone, for the card's serial number, saved by a real click.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/WiFiSettingsStart.h"
#include "base/MessageCatalogue.h"
#include "devicewifi/WiFiSettingsDlg.h"
#include "framework/wx/WxHost.h"
#include "framework/wx/WxTesting.h"
#include "service/Credentials.h"
#include "tests/devicewifi/WiFiBytes.h"
#include "tests/support/CardFixture.h"
#include "tests/wx/WxTestHost.h"

namespace kr7314 {

using namespace std::chrono_literals;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Walks wx's own list of top-level windows, so the test needs no pointer from the code that opens
// the dialog. Null means that no such dialog is on screen yet; one that exists but is hidden
// counts as absent.
wxDialog* ShownDialogTitled(const std::wstring& title) {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog && dialog->IsShown() && dialog->GetTitle().ToStdWstring() == title) return dialog;
  }
  return nullptr;
}

class WiFiOptionInAWindow : public CardTest {
 public:
  void SetUp() override {
    CardTest::SetUp();
    TestWxHost().UseTexts(Catalogue());
  }
};

TEST_F(WiFiOptionInAWindow, ShowsTheDialogForTheCardAndSavesIt) {
  ASSERT_TRUE(SaveCredentials(L"12345", L"pw"));
  fs::create_directory(card / "wifi");
  std::wstring shownName;
  bool shot = false;
  bool saved = false;
  wxTimer step;
  // The call that opens the dialog blocks until it closes, so the clicking is done in timer events
  // that arrive while it is open. A tick that comes too early finds no dialog, and the next one
  // tries again 100 ms later.
  step.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    wxDialog* dialog = ShownDialogTitled(L"WiFi settings");
    if (!dialog) return;
    // Stopped before the wait, which keeps handling events: a further tick would enter this
    // handler a second time.
    step.Stop();
    TestWxHost().WaitPumping([] { return false; }, 300ms);
    shownName = static_cast<wxTextCtrl*>(dialog->FindWindow(WiFiDlgIds::kName))->GetValue().ToStdWstring();
    fs::create_directories(KR7314_SCREENSHOT_DIR);
    shot = SaveWindowScreenshot(*dialog, KR7314_SCREENSHOT_DIR "/wifi_option_wx_en.png");
    saved = ClickControl(*dialog->FindWindow(WiFiDlgIds::kSave), [dialog] { return !dialog->IsShown(); });
  });
  step.Start(100);
  // Ends the dialog should a failing step leave it open.
  wxTimer guard;
  // Ending the dialog with IDCANCEL lets the blocked call return, so a stuck dialog is reported as
  // a failure after 30 seconds instead of hanging the run.
  guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ADD_FAILURE() << "the WiFi settings dialog was left open";
    if (wxDialog* dialog = ShownDialogTitled(L"WiFi settings")) dialog->EndModal(IDCANCEL);
  });
  guard.StartOnce(30000);

  EXPECT_EQ(EditCardWiFiSettingsInWindow(TestWxHost(), true), 0);
  EXPECT_EQ(shownName, L"ORV-X-12345");
  EXPECT_TRUE(shot);
  EXPECT_TRUE(saved);
  // RecordSpec starts out as a client's record, so all ten fields are overwritten with what an
  // untouched dialog saves: standalone, open, and the name made from serial number 12345.
  wifi_bytes::RecordSpec defaults;
  defaults.mode = 0;
  defaults.apName = "ORV-X-12345";
  defaults.apPassword = defaults.clientName = defaults.clientPassword = "";
  defaults.apSecurity = defaults.clientSecurity = defaults.addressMode = defaults.address = defaults.reserved = 0;
  EXPECT_EQ(ReadFile(card / "wifi" / "wifisettings.dat"), wifi_bytes::FileBytes(defaults));
}

}  // namespace

}  // namespace kr7314
