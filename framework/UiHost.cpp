#include "framework/UiHost.h"

#include <thread>

#include "base/FailureLine.h"

namespace kr7314 {

int ShowMessage(IUiHost& host, std::wstring_view text, MbIcon icon, MbButtons buttons) {
  return host.MessageBox(text, host.ProgramCaption(), icon, buttons);
}

int ShowMessage(IUiHost& host, const RunMessage& message) {
  const std::wstring_view text = message.messageId != 0 ? std::wstring_view(host.Texts().GetMsg(message.messageId))
                                                        : std::wstring_view(message.text);
  // What failed and what to do next stand in the box itself, under its text.
  return ShowMessage(host, FailureBoxText(text, message.detail, host.Texts()), message.icon, message.buttons);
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
