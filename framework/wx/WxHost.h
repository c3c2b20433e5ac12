#pragma once
// The framework's host on wxWidgets: real dialogs built from templates, native
// message boxes, the save dialog and the folder chooser. Calls from other
// threads reach the GUI thread through wx's own event queue.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/GuiThreadHost.h"
#include "framework/OpenDialogs.h"

class wxWindow;

namespace kr7314 {

class WxDialogWindow;

class WxHost : public GuiThreadHost {
 public:
  // Create on the GUI thread, after wx has been initialised (RunWxApplication).
  explicit WxHost(std::wstring programCaption);
  ~WxHost() override;

  // GUI thread: keeps handling events (marshalled calls of workers, posted
  // messages, paint) until `done` holds or `timeout` passes, so that a window
  // can join a worker that is itself waiting for the GUI. True when `done` held.
  bool WaitPumping(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // GUI thread: the live window of an open dialog, null when it is not open.
  WxDialogWindow* WindowOf(const CDialog& dialog) const;

  bool OnGuiThread() const override;

 private:
  bool PostToGui(std::function<void()> task) override;
  bool PumpHere(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
    return WaitPumping(done, timeout);
  }
  int RunModalHere(CDialog& dialog) override;
  int MessageBoxHere(const std::wstring& text, const std::wstring& caption, MbIcon icon, MbButtons buttons) override;
  std::optional<std::wstring> FileSaveDialogHere(const FileSaveRequest& request) override;
  std::optional<std::wstring> FolderDialogHere(const FolderRequest& request) override;

  // What a new window or box is modal to: the innermost dialog, or nothing.
  wxWindow* Parent() const;

  OpenDialogs<WxDialogWindow> m_open;
};

}  // namespace kr7314
