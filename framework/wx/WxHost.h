#pragma once
// The framework's host on wxWidgets: real dialogs built from templates, native
// message boxes, the save dialog and the folder chooser. Every IUiHost operation may be called from
// any thread; off the GUI thread it is handed to the GUI thread and the caller
// blocks until the user has answered.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/UiHost.h"

namespace kr7314 {

class WxDialogWindow;

class WxHost : public IUiHost {
 public:
  // Create on the GUI thread, after wx has been initialised (RunWxApplication).
  explicit WxHost(std::wstring programCaption);
  ~WxHost() override;
  WxHost(const WxHost&) = delete;
  WxHost& operator=(const WxHost&) = delete;

  int RunModal(CDialog& dialog) override;
  int MessageBox(std::wstring_view text, std::wstring_view caption, MbIcon icon, MbButtons buttons) override;
  std::optional<std::wstring> FileSaveDialog(const FileSaveRequest& request) override;
  std::optional<std::wstring> FolderDialog(const FolderRequest& request) override;
  std::wstring ProgramCaption() const override { return m_caption; }

  // GUI thread: keeps handling events (marshalled calls of workers, posted
  // messages, paint) until `done` holds or `timeout` passes, so that a window
  // can join a worker that is itself waiting for the GUI. True when `done` held.
  bool WaitPumping(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
    return OnGuiThread() ? WaitPumping(done, timeout) : IUiHost::PumpUntil(done, timeout);
  }

  // Once set, marshalled calls no longer wait for the GUI thread: pending and
  // later ones give their "cancelled" answer (IDCANCEL, IDNO/IDOK, nothing).
  // RunWxApplication sets it when the body has returned.
  void Shutdown();

  // GUI thread: the live window of an open dialog, null when it is not open.
  WxDialogWindow* WindowOf(const CDialog& dialog) const;

  static bool OnGuiThread();

 private:
  template <typename R>
  R OnGui(std::function<R()> call, R whenShutDown);

  int RunModalHere(CDialog& dialog);
  int MessageBoxHere(std::wstring_view text, std::wstring_view caption, MbIcon icon, MbButtons buttons);
  std::optional<std::wstring> FileSaveDialogHere(const FileSaveRequest& request);
  std::optional<std::wstring> FolderDialogHere(const FolderRequest& request);

  std::wstring m_caption;
  std::shared_ptr<std::atomic<bool>> m_shutDown = std::make_shared<std::atomic<bool>>(false);
  std::vector<WxDialogWindow*> m_open;  // GUI thread only; innermost last
};

}  // namespace kr7314
