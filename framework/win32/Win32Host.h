#pragma once
// The framework's host on Windows: dialogs built from templates by the
// system's dialog manager, the system's message boxes, save dialog and
// folder chooser. Calls from other threads reach the GUI thread through a
// queue that a message to a hidden window empties.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/GuiThreadHost.h"
#include "framework/OpenDialogs.h"

namespace kr7314 {

class Win32DialogWindow;

class Win32Host : public GuiThreadHost {
 public:
  // Create on the GUI thread (the thread that will show every window).
  explicit Win32Host(std::wstring programCaption);
  ~Win32Host() override;

  // False when the host could not make its hidden window: no window system.
  bool Usable() const;

  // GUI thread: the live window of an open dialog, null when it is not open.
  Win32DialogWindow* WindowOf(const CDialog& dialog) const;
  // GUI thread: the innermost open dialog's window, null when none is open.
  Win32DialogWindow* InnermostWindow() const { return m_open.Innermost(); }

  bool OnGuiThread() const override;

 private:
  struct State;

  bool PostToGui(std::function<void()> task) override;
  // Wakes when a message comes.
  bool PumpHere(const std::function<bool()>& done, std::chrono::milliseconds timeout) override;
  int RunModalHere(CDialog& dialog) override;
  int MessageBoxHere(const std::wstring& text, const std::wstring& caption, MbIcon icon, MbButtons buttons) override;
  std::optional<std::wstring> FileSaveDialogHere(const FileSaveRequest& request) override;
  std::optional<std::wstring> FolderDialogHere(const FolderRequest& request) override;

  std::unique_ptr<State> m_state;
  OpenDialogs<Win32DialogWindow> m_open;
};

}  // namespace kr7314
