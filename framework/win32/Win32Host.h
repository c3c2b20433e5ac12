#pragma once
// The framework's host on Windows: dialogs built from templates by the
// system's dialog manager, the system's message boxes, save dialog and
// folder chooser. Every
// IUiHost operation may be called from any thread; off the GUI thread it is
// handed to the GUI thread and the caller blocks until the user has answered.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/UiHost.h"

namespace kr7314 {

class Win32DialogWindow;

class Win32Host : public IUiHost {
 public:
  // Create on the GUI thread (the thread that will show every window).
  explicit Win32Host(std::wstring programCaption);
  ~Win32Host() override;
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  // False when the host could not make its hidden window: no window system.
  bool Usable() const;

  int RunModal(CDialog& dialog) override;
  int MessageBox(std::wstring_view text, std::wstring_view caption, MbIcon icon, MbButtons buttons) override;
  std::optional<std::wstring> FileSaveDialog(const FileSaveRequest& request) override;
  std::optional<std::wstring> FolderDialog(const FolderRequest& request) override;
  std::wstring ProgramCaption() const override { return m_caption; }

  // On the GUI thread the wait handles the thread's messages (marshalled
  // calls of workers, posted messages, paint) until `done` holds or the time
  // is up, waking when a message comes; elsewhere it waits without them.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override;

  // Once set, marshalled calls no longer wait for the GUI thread: pending and
  // later ones give their "cancelled" answer (IDCANCEL, IDNO/IDOK, nothing).
  // RunWin32Application sets it when the body has returned.
  void Shutdown();

  // GUI thread: the live window of an open dialog, null when it is not open.
  Win32DialogWindow* WindowOf(const CDialog& dialog) const;
  // GUI thread: the innermost open dialog's window, null when none is open.
  Win32DialogWindow* InnermostWindow() const;

  bool OnGuiThread() const;

 private:
  struct State;

  template <typename R>
  R OnGui(std::function<R()> call, R whenShutDown);

  int RunModalHere(CDialog& dialog);
  int MessageBoxHere(const std::wstring& text, const std::wstring& caption, MbIcon icon, MbButtons buttons);
  std::optional<std::wstring> FileSaveDialogHere(const FileSaveRequest& request);
  std::optional<std::wstring> FolderDialogHere(const FolderRequest& request);

  std::wstring m_caption;
  std::unique_ptr<State> m_state;
};

}  // namespace kr7314
