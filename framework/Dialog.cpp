#include "framework/Dialog.h"

#include "framework/DataExchange.h"

namespace kr7314 {

CDialog::CDialog(IUiHost& host, const DialogTemplate& dialogTemplate) : m_host(host), m_template(dialogTemplate) {}

int CDialog::DoModal() { return m_host.RunModal(*this); }

void CDialog::EndDialog(int result) {
  if (auto* w = Window()) w->EndModal(result);
}

bool CDialog::UpdateData(bool saveAndValidate) {
  DataExchange dx(*this, saveAndValidate);
  DoDataExchange(dx);
  return !dx.Failed();
}

IControl* CDialog::GetDlgItem(int id) const {
  auto* w = Window();
  return w ? w->Control(id) : nullptr;
}

void CDialog::SetWindowText(const std::wstring& title) {
  if (auto* w = Window()) w->SetTitle(title);
}

std::wstring CDialog::GetWindowText() const {
  auto* w = Window();
  return w ? w->Title() : std::wstring();
}

void CDialog::SetIcon(int iconId) {
  if (auto* w = Window()) w->SetIcon(iconId);
}

bool CDialog::IsOpen() const { return Window() != nullptr; }

void CDialog::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  // Held during Post as well, since any thread may post: AttachWindow must wait for it and cannot
  // detach the window halfway through. The mutex is not recursive, so a Post that called back into
  // Window() on the same thread would deadlock.
  std::lock_guard lock(m_windowMutex);
  if (m_window) m_window->Post(message, wParam, lParam);
}

void CDialog::PostMessageAfter(std::chrono::milliseconds delay, unsigned message, std::uintptr_t wParam,
                               std::intptr_t lParam) {
  if (auto* w = Window()) w->PostAfter(delay, message, wParam, lParam);
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::DoDataExchange(DataExchange&) {}

void CDialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnCommand(int id) {
  if (id == IDOK) {
    OnOK();
  } else if (id == IDCANCEL) {
    OnCancel();
  }
}

void CDialog::OnWindowMessage(unsigned, std::uintptr_t, std::intptr_t) {}

void CDialog::AttachWindow(IDialogWindow* window) {
  std::lock_guard lock(m_windowMutex);
  m_window = window;
}

IDialogWindow* CDialog::Window() const {
  // Covers only the read of the pointer, not what the caller then does with it.
  std::lock_guard lock(m_windowMutex);
  return m_window;
}

void ApplyCaptions(const CaptionPair* captions, CDialog& window) {
  // The table must end with a pair whose messageId is 0, or the loop runs past it.
  for (const CaptionPair* p = captions; p->messageId != 0; ++p) {
    if (IControl* control = window.GetDlgItem(p->controlId)) control->SetWindowText(window.GetMsg(p->messageId));
  }
}

}  // namespace kr7314
