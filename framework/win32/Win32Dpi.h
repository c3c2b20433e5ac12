#pragma once
// The dialogs' layout at the DPI of the monitor they are on. The program is
// per-monitor DPI aware (its manifest): when a window moves to a monitor of
// another DPI the system tells it so (WM_DPICHANGED) and it lays itself out
// again. The system's per-monitor calls are looked up at run time, so the
// program still starts where one is missing (older systems, wine).
// Include after <windows.h>.
#include <windows.h>

namespace kr7314 {

inline constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI;

// The DPI `window` is laid out for (the system's when the system cannot tell).
UINT WindowDpi(HWND window);

// GetSystemMetrics for `dpi`.
int SystemMetricForDpi(int index, UINT dpi);

// The window rectangle around `client` at `dpi` (AdjustWindowRectEx for that DPI).
RECT WindowRectForClient(RECT client, DWORD style, DWORD exStyle, UINT dpi);

// The dialog manager, from Windows 10 1703 on, would rescale a dialog itself
// on a DPI change; the window's own handling (Win32DialogWindow) takes that
// over, so the same code lays the dialog out on every system.
void TakeOverDialogDpiChanges(HWND dialog);

// The dialog base units of `font` as the dialog manager computes them: the
// average width of the Latin letters and the font's height, in pixels.
struct DialogBaseUnits {
  int x = 0;
  int y = 0;
};
DialogBaseUnits BaseUnitsOf(HWND window, HFONT font);

// A rectangle in dialog units in pixels for `units` (as MapDialogRect).
RECT DialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits units);

}  // namespace kr7314
