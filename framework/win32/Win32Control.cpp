#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include "base/WinApiNames.h"
#include "framework/win32/Win32Control.h"

#include <climits>
#include <cmath>
#include <exception>
#include <vector>

namespace kr7314 {

namespace {

// What the rich-text control's read callback works on: our pull callback and
// whether it failed (no exception may cross into the control).
struct StreamCookie {
  const RtfPullCallback* pull;
};

DWORD CALLBACK ReadRtfChunk(DWORD_PTR cookie, LPBYTE buffer, LONG capacity, LONG* written) {
  auto* state = reinterpret_cast<StreamCookie*>(cookie);
  *written = 0;
  try {
    long count = 0;
    const int error = (*state->pull)(buffer, capacity, &count);
    if (error != 0) return static_cast<DWORD>(error);
    *written = static_cast<LONG>(count < 0 ? 0 : (count > capacity ? capacity : count));
    return 0;
  } catch (...) {
    return 1;  // ends the stream; what was read stays
  }
}

}  // namespace

Win32Control::Win32Control(HWND dialog, HWND window, const ControlTemplate& t)
    : m_dialog(dialog), m_window(window), m_template(t) {}

bool Win32Control::IsEdit() const {
  return m_template.kind == ControlKind::Edit || m_template.kind == ControlKind::PasswordEdit ||
         m_template.kind == ControlKind::MultiLineEdit;
}

void Win32Control::SetWindowText(const std::wstring& text) {
  // Data exchange rewrites every bound control on each progress step: an
  // unchanged one-line text costs no repaint.
  if (m_template.kind != ControlKind::MultiLineEdit && m_template.kind != ControlKind::RichText &&
      GetWindowText() == text)
    return;
  ::SetWindowTextW(m_window, text.c_str());
}

std::wstring Win32Control::GetWindowText() const {
  const int length = ::GetWindowTextLengthW(m_window);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(m_window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

int Win32Control::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_window); }

void Win32Control::EnableWindow(bool enable) { ::EnableWindow(m_window, enable ? TRUE : FALSE); }

bool Win32Control::IsWindowEnabled() const { return ::IsWindowEnabled(m_window) != FALSE; }

void Win32Control::ShowWindow(bool show) { ::ShowWindow(m_window, show ? SW_SHOW : SW_HIDE); }

// The control's own state: a dialog that is not shown yet still has visible controls.
bool Win32Control::IsWindowVisible() const { return (::GetWindowLongW(m_window, GWL_STYLE) & WS_VISIBLE) != 0; }

// Through the dialog manager, so that the default button follows the focus.
void Win32Control::SetFocus() { ::SendMessageW(m_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_window), TRUE); }

void Win32Control::SetCheck(int state) {
  ::SendMessageW(m_window, BM_SETCHECK, state != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
}

int Win32Control::GetCheck() const { return ::SendMessageW(m_window, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0; }

void Win32Control::SetPasswordChar(wchar_t ch) {
  if (!IsEdit() || m_template.kind == ControlKind::MultiLineEdit) return;
  ::SendMessageW(m_window, EM_SETPASSWORDCHAR, static_cast<WPARAM>(ch), 0);
  ::InvalidateRect(m_window, nullptr, TRUE);
}

wchar_t Win32Control::GetPasswordChar() const {
  if (!IsEdit() || m_template.kind == ControlKind::MultiLineEdit) return 0;
  return static_cast<wchar_t>(::SendMessageW(m_window, EM_GETPASSWORDCHAR, 0, 0));
}

void Win32Control::SetLimitText(int maxChars) {
  if (!IsEdit()) return;
  m_limit = maxChars > 0 ? maxChars : 0;
  ::SendMessageW(m_window, EM_SETLIMITTEXT, static_cast<WPARAM>(m_limit), 0);
}

void Win32Control::SetSel(int start, int end) {
  if (!IsEdit() && m_template.kind != ControlKind::RichText) return;
  ::SendMessageW(m_window, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
}

void Win32Control::ReplaceSel(const std::wstring& text) {
  if (!IsEdit() && m_template.kind != ControlKind::RichText) return;
  ::SendMessageW(m_window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void Win32Control::ScrollCaret() { ::SendMessageW(m_window, EM_SCROLLCARET, 0, 0); }

bool Win32Control::GetModify() const { return IsEdit() && ::SendMessageW(m_window, EM_GETMODIFY, 0, 0) != 0; }

void Win32Control::SetModify(bool modified) {
  if (IsEdit()) ::SendMessageW(m_window, EM_SETMODIFY, modified ? TRUE : FALSE, 0);
}

void Win32Control::SetRange(int lower, int upper) {
  if (m_template.kind != ControlKind::ProgressBar) return;
  m_rangeLower = lower;
  m_rangeUpper = upper;
  SendRange();
}

void Win32Control::SetPos(int pos) {
  if (m_template.kind != ControlKind::ProgressBar) return;
  if (m_fineRange) {
    m_fineRange = false;
    SendRange();
  }
  ::SendMessageW(m_window, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
}

void Win32Control::SetPosExact(double pos) {
  if (m_template.kind != ControlKind::ProgressBar) return;
  // Whole steps of the range, each in kFineSteps, where the bar's int holds them.
  if (static_cast<long long>(m_rangeLower) * kFineSteps < INT32_MIN ||
      static_cast<long long>(m_rangeUpper) * kFineSteps > INT32_MAX) {
    SetPos(static_cast<int>(pos));
    return;
  }
  if (!m_fineRange) {
    m_fineRange = true;
    SendRange();
  }
  ::SendMessageW(m_window, PBM_SETPOS, static_cast<WPARAM>(std::llround(pos * kFineSteps)), 0);
}

// The range as set, in fine steps while positions are exact.
void Win32Control::SendRange() {
  const long long scale = m_fineRange ? kFineSteps : 1;
  ::SendMessageW(m_window, PBM_SETRANGE32, static_cast<WPARAM>(m_rangeLower * scale),
                 static_cast<LPARAM>(m_rangeUpper * scale));
}

// The control asks for the document a buffer at a time; each request is one
// call of `pull`.
void Win32Control::StreamInRtf(const RtfPullCallback& pull) {
  if (m_template.kind != ControlKind::RichText) return;
  StreamCookie cookie{&pull};
  EDITSTREAM stream{};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&cookie);
  stream.pfnCallback = &ReadRtfChunk;
  ::SendMessageW(m_window, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
}

}  // namespace kr7314
