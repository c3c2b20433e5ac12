#include <windows.h>

#include "base/WinApiNames.h"
#include "framework/win32/Win32DialogWindow.h"

#include <algorithm>

#include "framework/win32/DialogTemplateBuilder.h"
#include "framework/win32/Win32Dpi.h"

namespace kr7314 {

namespace {

bool IsButtonKind(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton || kind == ControlKind::CheckBox ||
         kind == ControlKind::Radio;
}

}  // namespace

Win32DialogWindow::Win32DialogWindow(CDialog& dialog)
    : m_dialog(dialog),
      m_guiThread(::GetCurrentThreadId()),
      m_endMessage(::RegisterWindowMessageW(L"kr7314.Win32DialogWindow.EndModal")) {}

Win32DialogWindow::~Win32DialogWindow() = default;

int Win32DialogWindow::RunModal(HWND owner) {
  const BuiltDialogTemplate built = BuildDialogTemplate(m_dialog.Template());
  const INT_PTR result = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr),
                                                   static_cast<LPCDLGTEMPLATEW>(built.Data()), owner, &DialogProc,
                                                   reinterpret_cast<LPARAM>(this));
  m_window = nullptr;
  m_controls.clear();
  m_delayed.clear();
  // The controls that used them are gone with the window.
  m_font.reset();
  m_bigIcon.reset();
  m_smallIcon.reset();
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
  m_dpi = WindowDpi(window);
  if (HFONT font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)))
    ::GetObjectW(font, sizeof m_fontShape, &m_fontShape);
  TakeOverDialogDpiChanges(window);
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
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return TRUE;
    case WM_GETDPISCALEDSIZE: {
      // The size the window will have at the new DPI, so that the system's
      // suggested rectangle is that size.
      const UINT dpi = static_cast<UINT>(wParam);
      const UniqueFont font = MakeFont(dpi);
      if (!font) return FALSE;
      *reinterpret_cast<SIZE*>(lParam) = WindowSizeAt(dpi, font.get());
      ::SetWindowLongPtrW(m_window, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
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

void Win32DialogWindow::SetIcon(int iconId) {
  if (!m_window || iconId != kAppIconId) return;
  m_iconId = iconId;
  LoadIcons();
}

// The program's icon in the sizes of the window's DPI: icons of their own
// (a shared icon keeps the size it was first loaded in), replaced only after
// the window has the new ones.
void Win32DialogWindow::LoadIcons() {
  if (!m_window || m_iconId != kAppIconId) return;
  HINSTANCE program = ::GetModuleHandleW(nullptr);
  const auto load = [this, program](int metricX, int metricY) {
    return UniqueIcon(
        static_cast<HICON>(::LoadImageW(program, MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON,
                                        SystemMetricForDpi(metricX, m_dpi), SystemMetricForDpi(metricY, m_dpi), 0)));
  };
  if (UniqueIcon big = load(SM_CXICON, SM_CYICON)) {
    ::SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
    m_bigIcon = std::move(big);
  }
  if (UniqueIcon small = load(SM_CXSMICON, SM_CYSMICON)) {
    ::SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
    m_smallIcon = std::move(small);
  }
}

// The dialog font's shape at `dpi`: the template's point size in that DPI's
// pixels, the face the dialog manager chose for the template.
UniqueFont Win32DialogWindow::MakeFont(UINT dpi) const {
  LOGFONTW shape = m_fontShape;
  const int points = m_dialog.Template().fontPoints > 0 ? m_dialog.Template().fontPoints : 8;
  shape.lfHeight = -::MulDiv(points, static_cast<int>(dpi), 72);
  shape.lfWidth = 0;
  return UniqueFont(::CreateFontIndirectW(&shape));
}

SIZE Win32DialogWindow::WindowSizeAt(UINT dpi, HFONT font) const {
  const DialogTemplate& t = m_dialog.Template();
  const RECT client = DialogUnitsToPixels(0, 0, t.cx, t.cy, BaseUnitsOf(m_window, font));
  const RECT frame = WindowRectForClient(client, static_cast<DWORD>(::GetWindowLongW(m_window, GWL_STYLE)),
                                         static_cast<DWORD>(::GetWindowLongW(m_window, GWL_EXSTYLE)), dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// What the dialog manager did when it made the window, done again for the
// new DPI: the font, each control's rectangle from its template in the new
// font's dialog units, the client area from the template's size.
void Win32DialogWindow::OnDpiChanged(UINT dpi, const RECT* suggested) {
  if (!m_window || dpi == 0) return;
  UniqueFont font = MakeFont(dpi);
  if (!font) return;
  const DialogBaseUnits units = BaseUnitsOf(m_window, font.get());
  if (units.x <= 0 || units.y <= 0) return;
  m_dpi = dpi;
  for (const auto& control : m_controls) {
    const ControlTemplate& c = control->Template();
    const RECT r = DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, units);
    ::SetWindowPos(control->Handle(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // The rich text keeps the fonts of its document: the dialog font set
    // on it would replace them all.
    if (c.kind != ControlKind::RichText)
      ::SendMessageW(control->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  }
  m_font = std::move(font);  // the previous font is no control's any more
  const SIZE size = WindowSizeAt(dpi, m_font.get());
  RECT now{};
  ::GetWindowRect(m_window, &now);
  const POINT corner = suggested ? POINT{suggested->left, suggested->top} : POINT{now.left, now.top};
  ::SetWindowPos(m_window, nullptr, corner.x, corner.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  LoadIcons();
  ::InvalidateRect(m_window, nullptr, TRUE);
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
