// The WiFi settings dialog in a real window (wx host, under a display).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "base/MessageCatalogue.h"
#include "devicewifi/WiFiSettingsDlg.h"
#include "framework/wx/WxDialogWindow.h"
#include "framework/wx/WxHost.h"
#include "framework/wx/WxTesting.h"
#include "tests/devicewifi/WiFiBytes.h"
#include "tests/devicewifi/WiFiCaptions.h"
#include "tests/support/CardFixture.h"
#include "tests/wx/BoxAnswerer.h"
#include "tests/wx/WxTestHost.h"

namespace kr7314 {

using namespace std::chrono_literals;
using namespace WiFiDlgIds;
namespace fs = std::filesystem;

namespace {

// The dialog with a hook that runs inside its modal loop once the window is
// up, and a guard that ends it should a failing test leave it open.
class WindowedWiFiDlg : public CWiFiSettingsDlg {
 public:
  using CWiFiSettingsDlg::CWiFiSettingsDlg;
  bool OnInitDialog() override {
    // The base class loads the controls first. Its result is handed back unchanged, so the hook
    // does not alter which control gets the focus.
    const bool defaultFocus = CWiFiSettingsDlg::OnInitDialog();
    // CallAfter only queues the lambda. It runs once OnInitDialog has returned and the modal loop
    // handles events, so the hook can click controls while DoModal is still waiting.
    wxTheApp->CallAfter([this] {
      if (WxDialogWindow* window = TestWxHost().WindowOf(*this)) whileOpen(*window);
    });
    guard.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      ADD_FAILURE() << "dialog left open";
      EndDialog(-1);
    });
    // After 30 seconds the guard ends the dialog with -1, so DoModal returns and the test fails
    // instead of hanging.
    guard.StartOnce(30000);
    return defaultFocus;
  }
  std::function<void(WxDialogWindow&)> whileOpen;
  wxTimer guard;
};

// The predicate stays false, so events are pumped for the whole time. This is for places with no
// condition to wait for.
void Settle(std::chrono::milliseconds time = 150ms) { TestWxHost().WaitPumping([] { return false; }, time); }

class WiFiSettingsWindow : public ::testing::Test {
 public:
  void SetUp() override {
    TestWxHost().UseTexts(Catalogue());  // the host is shared: each test starts in English
    std::random_device rd;
    card = fs::temp_directory_path() / ("kr7314-wifi-window-" + std::to_string(rd()));
    fs::create_directories(card / "wifi");
    saved = fs::current_path();
    // The dialog is given no path by the test. The current directory is what ties it to this card
    // folder.
    fs::current_path(card);
  }
  void TearDown() override {
    // Step out of the folder before deleting it, since Windows refuses to remove a current
    // directory. The error_code overload keeps a failed removal from throwing.
    fs::current_path(saved);
    std::error_code ec;
    fs::remove_all(card, ec);
  }
  fs::path card, saved;
};

TEST_F(WiFiSettingsWindow, CaptionsShowPasswordAndEmptyNameMessage) {
  wifi_bytes::RecordSpec stored;
  stored.mode = 0;
  stored.apName = "Workshop";
  stored.apPassword = "secret";
  stored.apSecurity = 2;
  testing_support::WriteFile(card / "wifi" / "wifisettings.dat", wifi_bytes::FileBytes(stored));
  testing_support::WriteFile(card / "wifi" / "mac.txt", "00:1A:2B:3C:4D:5E\n");

  WindowedWiFiDlg dialog(TestWxHost());
  dialog.SetSerialNumber("12345");
  // Without this flag the test could pass with its checks skipped, had the hook not been called.
  bool ran = false;
  dialog.whileOpen = [&](WxDialogWindow& window) {
    ran = true;
    Settle(300ms);
    EXPECT_EQ(window.Title(), L"WiFi settings");
    for (const auto& [id, caption] : kEnglishWiFiCaptions) EXPECT_EQ(window.Control(id)->GetWindowText(), caption) << id;
    EXPECT_EQ(window.Control(kMac)->GetWindowText(), L"00:1A:2B:3C:4D:5E");
    EXPECT_EQ(window.Control(kWpa2)->GetCheck(), 1);

    wxUIActionSimulator sim;
    // A real click; `done` says when its effect has arrived.
    const auto click = [&](int id, const std::function<bool()>& done) {
      EXPECT_TRUE(ClickControl(*window.Widget(id), done)) << id;
    };
    IControl* password = window.Control(kPassword);
    // The mask character is read from the control, not assumed, and is compared again once the box
    // is unticked.
    const wchar_t mask = password->GetPasswordChar();
    EXPECT_NE(mask, 0);
    click(kShowPassword, [&] { return password->GetPasswordChar() == 0; });
    EXPECT_EQ(window.Control(kShowPassword)->GetCheck(), 1);
    EXPECT_EQ(password->GetPasswordChar(), 0);
    EXPECT_EQ(password->GetWindowText(), L"secret");
    fs::create_directories(KR7314_SCREENSHOT_DIR);
    EXPECT_TRUE(SaveWindowScreenshot(window.Frame(), KR7314_SCREENSHOT_DIR "/wifi_settings_en.png"));
    click(kShowPassword, [&] { return password->GetPasswordChar() == mask; });
    EXPECT_EQ(password->GetPasswordChar(), mask);
    EXPECT_EQ(password->GetWindowText(), L"secret");

    window.Control(kName)->SetWindowText(L"");
    // The answerer must exist before the click, because the message box opens while the click is
    // still being handled.
    BoxAnswerer answerer;
    click(kSave, [&] { return answerer.answered; });
    EXPECT_EQ(answerer.shown.text, L"Error: Network name is empty");
    // Gives a wrongly closing dialog time to do so before IsOpen is checked.
    Settle();
    EXPECT_TRUE(dialog.IsOpen());
    click(kCancel, [&] { return !window.Frame().IsShown(); });
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(ran);
  // The refused save and the cancel must both leave the stored record as it was, byte for byte.
  EXPECT_EQ(testing_support::ReadFile(card / "wifi" / "wifisettings.dat"), wifi_bytes::FileBytes(stored));
}

}  // namespace

}  // namespace kr7314
