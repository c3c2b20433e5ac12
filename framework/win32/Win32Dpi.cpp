/*
 * Measures and scales dialog layouts in pixels for a given DPI. The DPI-aware user32 calls are
 * looked up by name on first use and kept in function-local statics, a null result included, so a
 * missing one is not searched for again. Where one is missing, the DPI, metric and frame queries
 * fall back to calls that take no DPI. The base units measured from a font are the scale that
 * turns template coordinates into pixels.
 */
#include <windows.h>

#include "base/WinApiNames.h"
#include "framework/win32/Win32Dpi.h"

namespace kr7314 {

namespace {

// A function of user32 by name, null where the system has none. The cast
// through void(*)() is the one function-pointer conversion GCC lets pass.
template <typename Function>
Function User32Function(const char* name) {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (!user32) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(user32, name)));
}

}  // namespace

UINT WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
  if (getDpiForWindow) {
    // Zero means the window handle was not valid; the screen's DPI then answers, and kDefaultDpi
    // if that fails too.
    if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
  }
  HDC dc = ::GetDC(window);
  const int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 0;
  if (dc) ::ReleaseDC(window, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

int SystemMetricForDpi(int index, UINT dpi) {
  using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
  static const auto forDpi = User32Function<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
  // The fallback ignores `dpi` and gives the metric at the system's own scaling.
  return forDpi ? forDpi(index, dpi) : ::GetSystemMetrics(index);
}

RECT WindowRectForClient(RECT client, DWORD style, DWORD exStyle, UINT dpi) {
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = User32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
  if (!adjustForDpi || !adjustForDpi(&client, style, FALSE, exStyle, dpi))
    ::AdjustWindowRectEx(&client, style, FALSE, exStyle);
  return client;
}

void TakeOverDialogDpiChanges(HWND dialog) {
  using SetBehaviourFn = BOOL(WINAPI*)(HWND, DIALOG_DPI_CHANGE_BEHAVIORS, DIALOG_DPI_CHANGE_BEHAVIORS);
  static const auto setBehaviour = User32Function<SetBehaviourFn>("SetDialogDpiChangeBehavior");
  if (setBehaviour) setBehaviour(dialog, DDC_DISABLE_ALL, DDC_DISABLE_ALL);
}

DialogBaseUnits BaseUnitsOf(HWND window, HFONT font) {
  DialogBaseUnits units{};
  HDC dc = ::GetDC(window);
  // Units stay 0 on failure, and would scale any rectangle to an empty one.
  if (!dc) return units;
  HGDIOBJ previous = ::SelectObject(dc, font);
  TEXTMETRICW metrics{};
  SIZE extent{};
  static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  if (::GetTextMetricsW(dc, &metrics) && ::GetTextExtentPoint32W(dc, kLetters, 52, &extent)) {
    // A 338-pixel extent gives 338 / 26 = 13, then 14 / 2 = 7 for an average of 6.5.
    units.x = (extent.cx / 26 + 1) / 2;  // the rounded average of the 52 letters
    units.y = metrics.tmHeight;
  }
  ::SelectObject(dc, previous);
  ::ReleaseDC(window, dc);
  return units;
}

RECT DialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits units) {
  const int left = ::MulDiv(x, units.x, 4);
  const int top = ::MulDiv(y, units.y, 8);
  // Width is scaled apart from position, so equal controls stay equally wide: with units.x 7, x 5
  // and cx 50 give 9 + 88 = 97, where scaling 55 would give 96.
  return {left, top, left + ::MulDiv(cx, units.x, 4), top + ::MulDiv(cy, units.y, 8)};
}

}  // namespace kr7314
