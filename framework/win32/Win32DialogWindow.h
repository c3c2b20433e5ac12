#pragma once
// A dialog's live window on Windows: the system's dialog built from the
// framework template, its controls, and the dialog procedure that routes the
// window's events to the CDialog. Include after <windows.h>.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/WinApiNames.h"
#include "framework/Dialog.h"
#include "framework/win32/Win32Control.h"
#include "framework/win32/WinHandles.h"

namespace kr7314 {

// The framework's number of the application icon, and its icon resource in
// the program (1: the first icon, which the shell shows for the file).
inline constexpr int kAppIconId = 128;
inline constexpr int kAppIconResource = 1;

// Window messages a dialog receives as its own (OnWindowMessage): the
// private ranges above the dialog manager's own DM_ messages.
inline constexpr unsigned kFirstDialogMessage = WM_USER + 0x100;
inline constexpr unsigned kLastDialogMessage = 0xBFFF;

class Win32DialogWindow : public IDialogWindow {
 public:
  explicit Win32DialogWindow(CDialog& dialog);
  ~Win32DialogWindow() override;
  Win32DialogWindow(const Win32DialogWindow&) = delete;
  Win32DialogWindow& operator=(const Win32DialogWindow&) = delete;

  // GUI thread: shows the dialog modally over `owner` (may be null) and gives
  // the result passed to EndModal, or -1 when the window could not be made.
  // A failure of the dialog's code inside the window's events ends the window
  // and is rethrown here, outside the system's callback.
  int RunModal(HWND owner);

  IControl* Control(int id) override;
  void SetTitle(const std::wstring& title) override;
  std::wstring Title() const override;
  void SetIcon(int iconId) override;
  void EndModal(int result) override;
  void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  void PostAfter(std::chrono::milliseconds delay, unsigned message, std::uintptr_t wParam,
                 std::intptr_t lParam) override;

  HWND Handle() const { return m_window; }
  CDialog& Dialog() { return m_dialog; }
  // The window of a control (template id, -1 included); null when missing.
  HWND ControlHandle(int id) const;
  // The DPI the window is laid out for.
  UINT Dpi() const { return m_dpi; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnInitDialog(HWND window);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void FindControls();
  // Lays the dialog out again for `dpi` (WM_DPICHANGED): its font, every
  // control from the template, the window's size (at `suggested`'s corner)
  // and its icons.
  void OnDpiChanged(UINT dpi, const RECT* suggested);
  // The window's size for its template at `dpi`, with the font `font`.
  SIZE WindowSizeAt(UINT dpi, HFONT font) const;
  UniqueFont MakeFont(UINT dpi) const;
  void LoadIcons();

  CDialog& m_dialog;
  // Owned by the dialog manager while the modal run lasts; read by posting threads.
  std::atomic<HWND> m_window = nullptr;
  DWORD m_guiThread;
  UINT m_endMessage;
  std::vector<std::unique_ptr<Win32Control>> m_controls;                   // template order
  std::map<unsigned, std::pair<std::uintptr_t, std::intptr_t>> m_delayed;  // by message (= timer id)
  std::exception_ptr m_failure;
  // DPI: the layout's DPI, the dialog font's shape (its height follows the
  // DPI) and the font made for a DPI other than the first, which the
  // controls use until the window is gone. Icons are made for the DPI too.
  UINT m_dpi = 0;
  LOGFONTW m_fontShape{};
  UniqueFont m_font;
  int m_iconId = 0;
  UniqueIcon m_bigIcon;
  UniqueIcon m_smallIcon;
};

}  // namespace kr7314
