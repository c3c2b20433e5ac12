// Every dialog of the program as the wx host lays it out, in English and in
// Japanese: where GTK really put each control, checked against the layout
// rules (tests/support/DialogLayout.h), and a screenshot of each.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/statbox.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "app/MainWindow.h"
#include "base/MessageCatalogue.h"
#include "devicewifi/WiFiSettingsDlg.h"
#include "framework/wx/WxDialogWindow.h"
#include "framework/wx/WxHost.h"
#include "framework/wx/WxNative.h"
#include "framework/wx/WxTesting.h"
#include "registration/AgreeDialog.h"
#include "registration/RegDialog.h"
#include "service/ProxyCredentialsDialog.h"
#include "service/RunContext.h"
#include "tests/support/CardFixture.h"
#include "tests/support/DialogLayout.h"
#include "tests/support/Environment.h"
#include "tests/wx/WxTestHost.h"

namespace kr7314 {

using namespace std::chrono_literals;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

struct Language {
  const char* tag;
  const char* locale;
  std::uint16_t id;
};
void PrintTo(const Language& language, std::ostream* out) { *out << language.tag; }
constexpr Language kEnglish{"en", "C", 0x0409};
constexpr Language kJapanese{"ja", "ja_JP.UTF-8", 0x0411};

// The width a control needs for its text: what GTK asks for a button, check
// box, radio button or group box (indicator, caption and padding), the
// text's extent for a label of one line. Edits and the like show no caption.
int NeededWidth(const ControlTemplate& c, wxWindow& w) {
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
    case ControlKind::CheckBox:
    case ControlKind::Radio:
    case ControlKind::GroupBox:
      return NativeMinimumSize(w).x;
    case ControlKind::Static: {
      const wxString label = w.GetLabel();
      const bool oneLine = w.GetSize().y < 2 * w.GetCharHeight();
      return label.empty() || !oneLine ? 0 : w.GetTextExtent(label).x;
    }
    default:
      return 0;
  }
}

PixelBox Box(const wxRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

// The shown window, control by control in template order (the frame's
// children are the template's controls, made in its order).
ShownDialog Read(WxDialogWindow& window, const DialogTemplate& t, const std::string& name) {
  ShownDialog shown;
  shown.name = name;
  const wxSize client = ShownClientSize(window.Frame());
  shown.clientWidth = client.x;
  shown.clientHeight = client.y;
  const auto& children = window.Frame().GetChildren();
  EXPECT_EQ(children.size(), t.controls.size()) << name;
  auto child = children.begin();
  for (const ControlTemplate& c : t.controls) {
    if (child == children.end()) break;
    wxWindow& w = **child++;
    ShownControl control;
    control.id = c.id;
    control.kind = c.kind;
    // A hidden control has no place on the screen: the one it would show at.
    control.box = Box(w.IsShown() ? ShownRectInClient(w) : w.GetRect());
    if (c.kind == ControlKind::GroupBox) control.inner = Box(GroupBoxInnerRect(w));
    control.neededWidth = NeededWidth(c, w);
    shown.controls.push_back(control);
  }
  return shown;
}

// Opens `dialog`, lets it settle, checks its layout, saves its picture and
// cancels it.
void CheckLayout(CDialog& dialog, const std::string& name, const Language& language) {
  bool ran = false;
  wxTimer step;
  step.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    WxDialogWindow* window = TestWxHost().WindowOf(dialog);
    if (!window || !window->Frame().IsShown()) return;
    step.Stop();
    ran = true;
    TestWxHost().WaitPumping([] { return false; }, 300ms);
    const ShownDialog shown = Read(*window, dialog.Template(), name + " (" + language.tag + ")");
    const auto faults = LayoutFaults(shown);
    EXPECT_TRUE(faults.empty()) << Describe(faults);
    fs::create_directories(KR7314_SCREENSHOT_DIR);
    const std::string shot = std::string(KR7314_SCREENSHOT_DIR) + "/layout_wx_" + name + "_" + language.tag + ".png";
    EXPECT_TRUE(SaveWindowScreenshot(window->Frame(), shot));
    dialog.EndDialog(IDCANCEL);
  });
  step.Start(100);
  wxTimer guard;
  guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ADD_FAILURE() << name << " never showed or stayed open";
    dialog.EndDialog(IDCANCEL);
  });
  guard.StartOnce(20000);
  dialog.DoModal();
  EXPECT_TRUE(ran) << name;
}

// The main window reads the card (the current folder) as it opens: an empty one.
class DialogLayout : public CardTest, public ::testing::WithParamInterface<Language> {
 public:
  void SetUp() override {
    CardTest::SetUp();
    SetEnvironment("XDG_STATE_HOME", (outside / "state").string());
    SetEnvironment("LC_ALL", GetParam().locale);
    TestWxHost().UseTexts(Catalogue(GetParam().id));
  }
  void TearDown() override {
    SetEnvironment("LC_ALL", "C");
    TestWxHost().UseTexts(Catalogue(kEnglish.id));
    CardTest::TearDown();
  }
};

TEST_P(DialogLayout, MainWindow) {
  CHalvexDlg dialog(TestWxHost());
  CheckLayout(dialog, "main_window", GetParam());
}

TEST_P(DialogLayout, RegistrationForm) {
  CRegDialog dialog(TestWxHost());
  CheckLayout(dialog, "registration", GetParam());
}

TEST_P(DialogLayout, PrivacyPolicy) {
  CAgreeDialog dialog(TestWxHost());
  CheckLayout(dialog, "policy", GetParam());
}

TEST_P(DialogLayout, WiFiSettings) {
  CWiFiSettingsDlg dialog(TestWxHost());
  dialog.SetSerialNumber("12345");
  CheckLayout(dialog, "wifi_settings", GetParam());
}

// As it comes again after a refusal: its longest title.
TEST_P(DialogLayout, ProxyCredentials) {
  CProxyCredentialsDlg dialog(TestWxHost(), L"http://proxy.example:3128", L"workshop", 2, kProxyCredentialTries);
  CheckLayout(dialog, "proxy_credentials", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogLayout, ::testing::Values(kEnglish, kJapanese),
                         [](const auto& info) { return std::string(info.param.tag); });

}  // namespace

}  // namespace kr7314
