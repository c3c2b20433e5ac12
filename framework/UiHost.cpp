/*
 * Shows message boxes under the program's caption and supplies the host's default folder chooser
 * and wait loop.
 */
#include "framework/UiHost.h"

#include <thread>

namespace kr7314 {

int ShowMessage(IUiHost& host, std::wstring_view text, MbIcon icon, MbButtons buttons) {
  return host.MessageBox(text, host.ProgramCaption(), icon, buttons);
}

int ShowMessage(IUiHost& host, const RunMessage& message) {
  if (message.messageId != 0)
    return ShowMessage(host, host.Texts().GetMsg(message.messageId), message.icon, message.buttons);
  return ShowMessage(host, message.text, message.icon, message.buttons);
}

std::optional<std::wstring> IUiHost::FolderDialog(const FolderRequest&) { return std::nullopt; }

bool IUiHost::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Tested before the deadline, so a zero timeout still gives true if the condition already holds.
  // This default only sleeps between tests; a host with an event queue must override it.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace kr7314
