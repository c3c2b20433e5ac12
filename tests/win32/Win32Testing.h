#pragma once
// Helpers for tests that drive real windows of the Windows host. Include
// after <windows.h>.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/WinApiNames.h"

namespace kr7314 {

// Saves what the screen shows of `window`, frame included, as a PNG file;
// the window must be on top of the others.
bool SaveWindowPng(HWND window, const std::wstring& path);

// The screenshot folder of the build (made when missing) and a file in it.
std::wstring ScreenshotPath(const std::wstring& name);

// A shown dialog-class window (message boxes and the save dialog are ones)
// of `thread` whose title is `title` (any title when empty); null when none.
HWND FindThreadDialog(DWORD thread, const std::wstring& title = L"");

// Any thread: waits (bounded) until FindThreadDialog finds the dialog. A box
// the GUI thread shows runs a modal loop of its own, so a test answers it
// from a thread of its own.
HWND WaitForThreadDialog(DWORD thread, const std::wstring& title, std::chrono::milliseconds timeout);

// As a user at the system's file or folder dialog `dialog`: types `typed`
// into its name box and presses the default button.
void TypeIntoNameBox(HWND dialog, const std::wstring& typed);

std::wstring WindowText(HWND window);
std::wstring ClassName(HWND window);

// The controls of `dialog` whose rectangle leaves its client area, as
// "id class" lines; empty when every control lies inside.
std::vector<std::wstring> ControlsOutsideClient(HWND dialog);

// The direct children of `dialog` that show text, with their texts.
std::vector<std::wstring> ChildTexts(HWND dialog);

}  // namespace kr7314
