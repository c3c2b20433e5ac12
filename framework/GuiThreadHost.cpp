#include "framework/GuiThreadHost.h"

#include <future>

#include "base/UserMessage.h"

namespace kr7314 {

namespace {

// How often a caller waiting for the GUI thread looks whether the host shut down.
constexpr auto kShutdownPoll = std::chrono::milliseconds(50);

}  // namespace

int DefaultAnswer(MbButtons buttons) { return buttons == MbButtons::YesNo ? IDNO : IDOK; }

void GuiThreadHost::Shutdown() { *m_shutDown = true; }

// Runs `call` on the GUI thread and waits for its result. The promise is
// shared with the task, so that a task which runs after its caller gave up
// still has one to fulfil.
template <typename R>
R GuiThreadHost::OnGui(std::function<R()> call, R whenShutDown) {
  if (OnGuiThread()) return call();
  if (*m_shutDown) return whenShutDown;
  auto promise = std::make_shared<std::promise<R>>();
  std::future<R> future = promise->get_future();
  // No exception leaves the GUI thread's task: a failed call answers as a
  // cancelled one.
  const bool posted = PostToGui([promise, call = std::move(call), whenShutDown, shutDown = m_shutDown] {
    if (*shutDown) {  // the caller has given up, and the host may be gone
      promise->set_value(whenShutDown);
      return;
    }
    try {
      promise->set_value(call());
    } catch (...) {
      promise->set_value(whenShutDown);
    }
  });
  if (!posted) return whenShutDown;
  while (future.wait_for(kShutdownPoll) != std::future_status::ready) {
    if (*m_shutDown) return whenShutDown;
  }
  try {
    return future.get();
  } catch (const std::future_error&) {  // the loop dropped the task unrun
    return whenShutDown;
  }
}

int GuiThreadHost::RunModal(CDialog& dialog) {
  return OnGui<int>([this, &dialog] { return RunModalHere(dialog); }, IDCANCEL);
}

int GuiThreadHost::MessageBox(std::wstring_view text, std::wstring_view caption, MbIcon icon, MbButtons buttons) {
  return OnGui<int>([this, text = std::wstring(text), caption = std::wstring(caption), icon,
                     buttons] { return MessageBoxHere(text, caption, icon, buttons); },
                    DefaultAnswer(buttons));
}

std::optional<std::wstring> GuiThreadHost::FileSaveDialog(const FileSaveRequest& request) {
  return OnGui<std::optional<std::wstring>>([this, request] { return FileSaveDialogHere(request); }, std::nullopt);
}

std::optional<std::wstring> GuiThreadHost::FolderDialog(const FolderRequest& request) {
  return OnGui<std::optional<std::wstring>>([this, request] { return FolderDialogHere(request); }, std::nullopt);
}

bool GuiThreadHost::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return OnGuiThread() ? PumpHere(done, timeout) : IUiHost::PumpUntil(done, timeout);
}

}  // namespace kr7314
