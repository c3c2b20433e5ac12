#pragma once
// Start-up of wx for the program's main.
#include <functional>
#include <optional>
#include <string>

namespace kr7314 {

class WxHost;

// True when a display can be reached (DISPLAY or WAYLAND_DISPLAY names one
// that accepts a connection). Cheap; does not initialise wx.
bool WxCanOpenDisplay();

// Initialises wx (the program's own command line is left alone), builds a
// WxHost with the given caption and runs `body` on the GUI thread; `body`
// normally runs the main dialog modally. Cleans wx up and gives the body's
// result, or nothing when wx could not be started (no display): the caller
// then falls back to the console.
std::optional<int> RunWxApplication(const char* programName, const std::wstring& programCaption,
                                    const std::function<int(WxHost&)>& body);

}  // namespace kr7314
