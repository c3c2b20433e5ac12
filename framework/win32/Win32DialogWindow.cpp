#include <windows.h>

#include "base/WinApiNames.h"
#include "framework/win32/Win32DialogWindow.h"

#include <algorithm>

#include "framework/win32/DialogTemplateBuilder.h"

namespace kr7314 {

namespace {

bool IsButtonKind(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton ||
         kind == ControlKind::CheckBox || kind == ControlKind::Radio;
}

}  // namespace

Win32DialogWindow::Win32DialogWindow(CDialog& dialog)
    : m_dialog(dialog),
      m_guiThread(::GetCurrentThreadId()),
      m_endMessage(::RegisterWindowMessageW(L"kr7314.Win32DialogWindow.EndModal")) {}

Win32DialogWindow::~Win32DialogWindow() = default;

int Win32DialogWindow::RunModal(HWND owner) {
  const BuiltDialogTemplate built = BuildDialogTemplate(m_dialog.Template());
  const INT_PTR result = ::DialogBoxIndirectParamW(
      ::GetModuleHandleW(nullptr), static_cast<LPCDLGTEMPLATEW>(built.Data()), owner, &DialogProc,
      reinterpret_cast<LPARAM>(this));
  m_window = nullptr;
  m_controls.clear();
  m_delayed.clear();
  if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
  return static_cast<int>(result);
}

// A C callback of the system: no exception may leave it. A failure of the
// dialog's code ends the window and waits in m_failure for RunModal.
INT_PTR CALLBACK Win32DialogWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Win32DialogWindow* self = nullptr;
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(window, DWLP_USER, lParam);
    self = reinterpret_cast<Win32DialogWindow*>(lParam);
  } else {
    self = reinterpret_cast<Win32DialogWindow*>(::GetWindowLongPtrW(window, DWLP_USER));
  }
  if (!self || self->m_failure) return FALSE;
  try {
    if (message == WM_INITDIALOG) return self->OnInitDialog(window);
    return self->HandleMessage(message, wParam, lParam);
  } catch (...) {
    self->m_failure = std::current_exception();
    ::EndDialog(window, IDCANCEL);
    return TRUE;
  }
}

INT_PTR Win32DialogWindow::OnInitDialog(HWND window) {
  m_window = window;
  FindControls();
  m_dialog.AttachWindow(this);
  return m_dialog.OnInitDialog() ? TRUE : FALSE;
}

// The dialog manager makes the controls in template order, each behind the
// one before: the children in that order are the template's controls, which
// also tells apart several controls sharing the id -1.
void Win32DialogWindow::FindControls() {
  m_controls.clear();
  const auto& controls = m_dialog.Template().controls;
  HWND child = ::GetWindow(m_window, GW_CHILD);
  for (const ControlTemplate& c : controls) {
    HWND handle = child;
    if (!handle || ::GetDlgCtrlID(handle) != c.id) handle = ::GetDlgItem(m_window, c.id);
    if (handle) m_controls.push_back(std::make_unique<Win32Control>(m_window, handle, c));
    child = handle ? ::GetWindow(handle, GW_HWNDNEXT) : nullptr;
  }
}

INT_PTR Win32DialogWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == m_endMessage && m_endMessage != 0) {
    EndModal(static_cast<int>(wParam));
    return TRUE;
  }
  switch (message) {
    case WM_COMMAND: {
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      const int id = static_cast<short>(LOWORD(wParam));
      // A button's click, or Enter and Escape, which the dialog manager sends
      // without a control.
      bool fromButton = lParam == 0;
      for (const auto& control : m_controls)
        if (control->Handle() == reinterpret_cast<HWND>(lParam)) fromButton = IsButtonKind(control->Kind());
      if (!fromButton) return FALSE;
      m_dialog.OnCommand(id);
      return TRUE;
    }
    case WM_CLOSE:
      m_dialog.OnCommand(IDCANCEL);
      return TRUE;
    case WM_TIMER: {
      const auto found = m_delayed.find(static_cast<unsigned>(wParam));
      if (found == m_delayed.end()) return FALSE;
      ::KillTimer(m_window, wParam);
      const unsigned delayedMessage = found->first;
      const auto [w, l] = found->second;
      m_delayed.erase(found);
      m_dialog.OnWindowMessage(delayedMessage, w, l);
      return TRUE;
    }
    default:
      break;
  }
  if (message >= kFirstDialogMessage && message <= kLastDialogMessage) {
    m_dialog.OnWindowMessage(message, static_cast<std::uintptr_t>(wParam), static_cast<std::intptr_t>(lParam));
    return TRUE;
  }
  return FALSE;
}

IControl* Win32DialogWindow::Control(int id) {
  for (const auto& control : m_controls)
    if (control->Id() == id) return control.get();
  return nullptr;
}

HWND Win32DialogWindow::ControlHandle(int id) const {
  for (const auto& control : m_controls)
    if (control->Id() == id) return control->Handle();
  return nullptr;
}

void Win32DialogWindow::SetTitle(const std::wstring& title) {
  if (m_window) ::SetWindowTextW(m_window, title.c_str());
}

std::wstring Win32DialogWindow::Title() const {
  if (!m_window) return {};
  const int length = ::GetWindowTextLengthW(m_window);
  std::wstring title(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  const int copied = ::GetWindowTextW(m_window, title.data(), length + 1);
  title.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return title;
}

// Shared icons from the program's resources: the system keeps them.
void Win32DialogWindow::SetIcon(int iconId) {
  if (!m_window || iconId != kAppIconId) return;
  HINSTANCE program = ::GetModuleHandleW(nullptr);
  const auto load = [program](int metricX, int metricY) {
    return static_cast<HICON>(::LoadImageW(program, MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON,
                                           ::GetSystemMetrics(metricX), ::GetSystemMetrics(metricY), LR_SHARED));
  };
  if (HICON big = load(SM_CXICON, SM_CYICON))
    ::SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (HICON small = load(SM_CXSMICON, SM_CYSMICON))
    ::SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void Win32DialogWindow::EndModal(int result) {
  if (!m_window) return;
  if (::GetCurrentThreadId() != m_guiThread) {
    ::PostMessageW(m_window, m_endMessage, static_cast<WPARAM>(result), 0);
    return;
  }
  ::EndDialog(m_window, result);
}

// Straight into the window's queue: the system keeps posting order. A number
// outside the dialog's own ranges would reach the window as a system message
// and is not posted.
void Win32DialogWindow::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (!m_window || message < kFirstDialogMessage || message > kLastDialogMessage) return;
  ::PostMessageW(m_window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

// One timer per message number (the timer's id): setting it again replaces
// the one still waiting.
void Win32DialogWindow::PostAfter(std::chrono::milliseconds delay, unsigned message, std::uintptr_t wParam,
                                  std::intptr_t lParam) {
  if (!m_window || message == 0) return;
  m_delayed[message] = {wParam, lParam};
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM, 0x7FFFFFFF);
  ::SetTimer(m_window, message, static_cast<UINT>(ms), nullptr);
}

}  // namespace kr7314
