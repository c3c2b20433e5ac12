#pragma once
// Helpers for tests that drive real windows of the wx host.
#include <optional>
#include <string>

class wxWindow;

// Saves what the screen shows of `window` (frame included when there is a
// window manager) as a PNG file. GUI thread.
bool SaveWindowScreenshot(wxWindow& window, const std::string& pngPath);

struct OpenMessageBoxInfo {
  std::wstring caption;
  std::wstring text;
};

// The message box (wxMessageDialog, native) currently shown, if any. GUI thread.
std::optional<OpenMessageBoxInfo> FindOpenMessageBox();

// Presses the button of the shown message box that gives `answer` (IDOK,
// IDYES or IDNO). False when no box is shown. GUI thread.
bool AnswerOpenMessageBox(int answer);
