#include <windows.h>
#include <commctrl.h>

#include "base/WinApiNames.h"
#include "framework/win32/Win32Application.h"

#include "framework/win32/Win32Host.h"
#include "framework/win32/WinHandles.h"

namespace kr7314 {

std::optional<int> RunWin32Application(const std::wstring& programCaption, const std::function<int(Win32Host&)>& body) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES;
  if (!::InitCommonControlsEx(&controls)) return std::nullopt;
  // The rich-text control (version 2) of the privacy policy. Without it the
  // other windows still work; that one dialog fails to open.
  const UniqueModule richEdit(::LoadLibraryW(L"Riched20.dll"));
  int result = 0;
  {
    Win32Host host(programCaption);
    if (!host.Usable()) return std::nullopt;
    result = body(host);
    host.Shutdown();  // workers still waiting for the GUI get their "cancelled" answer
  }
  return result;
}

}  // namespace kr7314
