/*
 * Drives real windows for tests by alternating toolkit event processing with short sleeps, so that
 * painting and handlers run while the test waits. The screenshot helpers pump for a fixed time,
 * then hand the drawing to the toolkit-specific functions. ClickControl pumps until a condition
 * holds, trying the simulated pointer first and a hand-made command event second.
 */
#include "framework/wx/WxTesting.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <chrono>
#include <thread>

#include "framework/wx/WxTestingNative.h"

namespace kr7314 {

namespace {

constexpr auto kPumpStep = std::chrono::milliseconds(10);

}  // namespace

bool SaveWindowScreenshot(wxWindow& window, const std::string& pngPath) {
  // Let the toolkit paint the window (and its children) first.
  window.Refresh();
  // Thirty rounds of 10 ms: about 300 ms pass even when painting ends sooner.
  for (int i = 0; i < 30; ++i) {
    NativeProcessEvents();
    std::this_thread::sleep_for(kPumpStep);
  }
  return NativeDrawWindowToPng(window, pngPath);
}

bool SaveOpenMessageBoxScreenshot(const std::string& pngPath) {
  // A box that has only just come up is laid out and painted first.
  for (int i = 0; i < 30; ++i) {
    NativeProcessEvents();
    std::this_thread::sleep_for(kPumpStep);
  }
  return NativeDrawMessageBoxToPng(pngPath);
}

bool ClickControl(wxWindow& control, const std::function<bool()>& effect) {
  const auto pump = [](const std::function<bool()>& done, int milliseconds) {
    // The condition is tested before the limit, so 3000 ms allows 300 sleeps and one last test.
    for (int waited = 0; !done(); waited += static_cast<int>(kPumpStep.count())) {
      if (waited >= milliseconds) return false;
      NativeProcessEvents();
      wxTheApp->ProcessPendingEvents();
      std::this_thread::sleep_for(kPumpStep);
    }
    return true;
  };
  wxUIActionSimulator simulator;
  const wxRect rect = control.GetScreenRect();
  simulator.MouseMove(rect.x + rect.width / 2, rect.y + rect.height / 2);
  pump([&] { return rect.Contains(wxGetMousePosition()); }, 3000);
  simulator.MouseClick();
  if (pump(effect, 3000)) return true;
  wxEventType type = wxEVT_BUTTON;
  int state = 0;
  if (auto* box = dynamic_cast<wxCheckBox*>(&control)) {
    // SetValue sends no event, so the box is flipped here and the command below reports its new
    // state.
    box->SetValue(!box->GetValue());
    type = wxEVT_CHECKBOX;
    state = box->GetValue() ? 1 : 0;
  } else if (auto* radio = dynamic_cast<wxRadioButton*>(&control)) {
    radio->SetValue(true);
    type = wxEVT_RADIOBUTTON;
    state = 1;
  }
  wxCommandEvent command(type, control.GetId());
  command.SetInt(state);
  command.SetEventObject(&control);
  control.HandleWindowEvent(command);
  return pump(effect, 3000);
}

}  // namespace kr7314
