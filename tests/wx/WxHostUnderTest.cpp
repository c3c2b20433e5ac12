// The wx host for the host contract suite. A box runs its own modal loop on
// the GUI thread, so the user is a timer there.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <utility>

#include "framework/wx/WxDialogWindow.h"
#include "framework/wx/WxHost.h"
#include "framework/wx/WxTesting.h"
#include "tests/framework/HostUnderTest.h"
#include "tests/wx/WxTestHost.h"

namespace kr7314::contract {

namespace {

constexpr int kLookEveryMs = 30;

// Each tick moves one step further: first find the box and record it, then press its button once
// the delay is over. The members are touched only on the GUI thread's timer.
class WxBoxUser : public BoxUser {
 public:
  WxBoxUser(std::optional<int> press, std::chrono::milliseconds after, std::function<void()> beforePress) {
    m_timer.Bind(wxEVT_TIMER, [this, press, after, beforePress = std::move(beforePress)](wxTimerEvent&) {
      if (!m_seen) {
        const auto box = FindOpenMessageBox();
        // A box with another caption is passed over, and the next tick looks again.
        if (!box || box->caption != TestWxHost().ProgramCaption()) return;
        m_seen = BoxSeen{box->caption, box->text};
        m_seenAt = std::chrono::steady_clock::now();
      }
      // With no press value the box is only watched. A delay of zero lets the tick that first saw
      // the box press it too.
      if (!press || m_pressed || std::chrono::steady_clock::now() - m_seenAt < after) return;
      if (!FindOpenMessageBox()) return;  // it closed by itself
      if (beforePress) beforePress();
      // A failed answer leaves m_pressed false, so the next tick tries again and runs beforePress
      // again.
      m_pressed = AnswerOpenMessageBox(*press);
    });
    m_timer.Start(kLookEveryMs);
  }
  std::optional<BoxSeen> Seen() const override { return m_seen; }
  bool Pressed() const override { return m_pressed; }

 private:
  wxTimer m_timer;
  std::optional<BoxSeen> m_seen;
  std::chrono::steady_clock::time_point m_seenAt;
  bool m_pressed = false;
};

}  // namespace

GuiThreadHost& Host() { return TestWxHost(); }

std::unique_ptr<GuiThreadHost> MakeHost() { return std::make_unique<WxHost>(L"kr7314"); }

bool WindowShown(const CDialog& dialog) {
  // A dialog without a window gives null here, which counts as not shown.
  WxDialogWindow* window = TestWxHost().WindowOf(dialog);
  return window && window->Frame().IsShownOnScreen();
}

bool BoxShown() { return FindOpenMessageBox().has_value(); }

std::unique_ptr<BoxUser> WatchNextBox(std::optional<int> press, std::chrono::milliseconds after,
                                      std::function<void()> beforePress) {
  return std::make_unique<WxBoxUser>(press, after, std::move(beforePress));
}

}  // namespace kr7314::contract
