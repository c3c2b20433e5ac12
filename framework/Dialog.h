#pragma once
// Base of every dialog of the program. A dialog is written against this class
// only; a host (wx, console, test) builds the real window from the template
// and routes the window's events to the virtual operations below.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/MessageCatalogue.h"
#include "framework/Control.h"
#include "framework/DialogTemplate.h"
#include "framework/UiHost.h"
#include "framework/Window.h"

namespace kr7314 {

class DataExchange;

// The live window of an open dialog, as a host implements it.
class IDialogWindow {
 public:
  virtual ~IDialogWindow() = default;
  virtual IControl* Control(int id) = 0;  // null when the dialog has no such control
  virtual void SetTitle(const std::wstring& title) = 0;
  virtual std::wstring Title() const = 0;
  virtual void SetIcon(int iconId) = 0;
  virtual void EndModal(int result) = 0;
  // Any thread; the host delivers it to CDialog::OnWindowMessage on the
  // window's thread, in posting order.
  virtual void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
  // The window's thread only: delivers the message once, `delay` from now. A
  // delayed message of the same number that is still waiting is replaced.
  virtual void PostAfter(std::chrono::milliseconds delay, unsigned message, std::uintptr_t wParam,
                         std::intptr_t lParam) = 0;
};

class CDialog : public IWindow {
 public:
  CDialog(IUiHost& host, const DialogTemplate& dialogTemplate);
  ~CDialog() override = default;
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  int DoModal();
  void EndDialog(int result);

  // true: controls -> members (with validation); false: members -> controls.
  bool UpdateData(bool saveAndValidate = true);

  IControl* GetDlgItem(int id) const;
  void SetWindowText(const std::wstring& title);
  std::wstring GetWindowText() const;
  void SetIcon(int iconId);
  bool IsOpen() const;

  // IWindow: posting to a dialog that is not open drops the message.
  void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  // The window's thread only; see IDialogWindow::PostAfter. Dropped when not open.
  void PostMessageAfter(std::chrono::milliseconds delay, unsigned message, std::uintptr_t wParam = 0,
                        std::intptr_t lParam = 0);
  IUiHost& Host() override { return m_host; }

  const DialogTemplate& Template() const { return m_template; }
  // The host's text for a catalogue message.
  const wchar_t* GetMsg(std::int32_t id) const { return m_host.Texts().GetMsg(id); }

  // Overridables.
  virtual bool OnInitDialog();  // shows the members in the controls; true: default focus
  virtual void DoDataExchange(DataExchange& dx);
  virtual void OnOK();             // takes the values; on success ends with IDOK
  virtual void OnCancel();         // ends with IDCANCEL
  virtual void OnCommand(int id);  // button clicks; IDOK and IDCANCEL reach OnOK/OnCancel
  virtual void OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

  // Host side: set while the dialog's window exists.
  void AttachWindow(IDialogWindow* window);

 private:
  IDialogWindow* Window() const;

  IUiHost& m_host;
  const DialogTemplate& m_template;
  mutable std::mutex m_windowMutex;
  IDialogWindow* m_window = nullptr;
};

// Sets the captions of `window`'s controls from the host's texts; stops at the
// first pair whose message id is 0 and skips pairs that name a missing control.
void ApplyCaptions(const CaptionPair* captions, CDialog& window);

}  // namespace kr7314
