#pragma once
// Start-up of the Windows host for the program's main.
#include <functional>
#include <optional>
#include <string>

namespace kr7314 {

class Win32Host;

// Registers the common control classes, loads the rich-text control, builds a
// Win32Host with the given caption and runs `body` on this thread (the GUI
// thread); `body` normally runs the main dialog modally. Gives the body's
// result, or nothing when the window system cannot be used: the caller then
// falls back to the console.
std::optional<int> RunWin32Application(const std::wstring& programCaption, const std::function<int(Win32Host&)>& body);

}  // namespace kr7314
