#pragma once
// A host whose windows all live on one GUI thread. Every IUiHost operation
// may be called from any thread: off the GUI thread it is handed to the GUI
// thread and the caller blocks until the answer comes or the host shuts
// down. A host supplies only which thread is its GUI thread, how a task is
// posted to that thread's loop, how that thread waits while handling its
// events, and the operations as they run there.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/UiHost.h"

namespace kr7314 {

class GuiThreadHost : public IUiHost {
 public:
  // Create on the GUI thread.
  explicit GuiThreadHost(std::wstring programCaption) : m_caption(std::move(programCaption)) {}
  GuiThreadHost(const GuiThreadHost&) = delete;
  GuiThreadHost& operator=(const GuiThreadHost&) = delete;

  std::wstring ProgramCaption() const final { return m_caption; }
  int RunModal(CDialog& dialog) final;
  int MessageBox(std::wstring_view text, std::wstring_view caption, MbIcon icon, MbButtons buttons) final;
  std::optional<std::wstring> FileSaveDialog(const FileSaveRequest& request) final;
  std::optional<std::wstring> FolderDialog(const FolderRequest& request) final;

  // On the GUI thread the wait handles the host's events (marshalled calls
  // of workers, posted messages, paint), so that a window can join a worker
  // that is itself waiting for the GUI; elsewhere it waits without them.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) final;

  // Once set, marshalled calls no longer wait for the GUI thread: pending and
  // later ones give their "cancelled" answer (IDCANCEL, IDNO/IDOK, nothing).
  // The application sets it when its body has returned; a host's destructor
  // sets it before its own members go.
  void Shutdown();

  virtual bool OnGuiThread() const = 0;

 protected:
  // Hands `task` to the GUI thread's loop, which runs it once. False when the
  // loop cannot take it (no loop any more): the caller gets the cancelled answer.
  virtual bool PostToGui(std::function<void()> task) = 0;
  // GUI thread: handles events until `done` holds or `timeout` passed.
  virtual bool PumpHere(const std::function<bool()>& done, std::chrono::milliseconds timeout) = 0;

  // The operations on the GUI thread.
  virtual int RunModalHere(CDialog& dialog) = 0;
  virtual int MessageBoxHere(const std::wstring& text, const std::wstring& caption, MbIcon icon, MbButtons buttons) = 0;
  virtual std::optional<std::wstring> FileSaveDialogHere(const FileSaveRequest& request) = 0;
  virtual std::optional<std::wstring> FolderDialogHere(const FolderRequest& request) = 0;

 private:
  template <typename R>
  R OnGui(std::function<R()> call, R whenShutDown);

  std::wstring m_caption;
  // Shared with the posted tasks: one that runs after its caller gave up
  // (the host may be gone by then) still finds it.
  std::shared_ptr<std::atomic<bool>> m_shutDown = std::make_shared<std::atomic<bool>>(false);
};

// What a box gives when nobody answers it: its default button.
int DefaultAnswer(MbButtons buttons);

}  // namespace kr7314
