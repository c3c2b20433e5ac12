#pragma once
// What the host contract suite needs of the host it runs against. Each host's
// window suite links one implementation; the suite runs on that host's GUI
// thread, in real windows.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/GuiThreadHost.h"

namespace kr7314 {

class CDialog;

namespace contract {

// The host of the running suite; its program caption is "kr7314".
GuiThreadHost& Host();
// Another host of the same kind on this GUI thread, for a test to shut down.
std::unique_ptr<GuiThreadHost> MakeHost();
// GUI thread: whether the window of the open `dialog` is up on the screen.
bool WindowShown(const CDialog& dialog);
// GUI thread: whether a message box is up now.
bool BoxShown();

struct BoxSeen {
  std::wstring caption;
  std::wstring text;
};

// A user at the next message box the GUI thread shows with the program's
// caption: sees it and, `after` that, presses `press` (nothing: only looks),
// running `beforePress` just before. It acts while the GUI thread handles its
// events; read it on the GUI thread once the test stopped waiting.
class BoxUser {
 public:
  virtual ~BoxUser() = default;
  virtual std::optional<BoxSeen> Seen() const = 0;
  virtual bool Pressed() const = 0;
};
std::unique_ptr<BoxUser> WatchNextBox(std::optional<int> press, std::chrono::milliseconds after,
                                      std::function<void()> beforePress = {});

}  // namespace contract
}  // namespace kr7314
