#pragma once
// The toolkit calls of the window-test helpers (WxTestingGtk.cpp on wxGTK,
// WxTestingGeneric.cpp elsewhere). The helpers that reach the native message
// box and save dialog (WxTesting.h) are defined in those files too.
#include <string>
class wxWindow;

namespace kr7314 {

// Handles what the toolkit has queued (input, painting), without waiting.
void NativeProcessEvents();

// Writes `window` with its children, as drawn now, to a PNG file. GUI thread.
bool NativeDrawWindowToPng(wxWindow& window, const std::string& pngPath);

// The same for the message box currently shown; false when none is.
bool NativeDrawMessageBoxToPng(const std::string& pngPath);

}  // namespace kr7314
