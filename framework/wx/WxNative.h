#pragma once
// What the wx host needs from the toolkit under wx that wx itself does not
// offer. WxNativeGtk.cpp does it on wxGTK; WxNativeGeneric.cpp does what plain
// wx can on other ports. Nothing else in the host touches the toolkit.
#include <wx/gdicmn.h>
class wxDialog;
class wxTextCtrl;
class wxTopLevelWindow;
class wxWindow;

namespace kr7314 {

// True when a display is there to open windows on. Cheap; wx is not started.
bool NativeDisplayAvailable();

// Opens the display before wx does, trying up to `attempts` times, so that a
// busy display server does not send the program to the terminal; keeps the
// toolkit off the process locale, as wx does. `argc`/`argv` are the ones wx
// will get. False when it never opened (wx will then fail to start too).
[[nodiscard]] bool NativeOpenDisplay(int& argc, char** argv, int attempts);

// Hides the toolkit's warning that wx repeats a call this host made first;
// other warnings stay. Once per process is enough; further calls do nothing.
void NativeSilenceRepeatedSetupWarning();

// The character a password entry shows in place of each character; 0 shows
// the text itself. Only single-line edits created with wxTE_PASSWORD.
void NativeSetPasswordChar(wxTextCtrl& edit, wchar_t ch);
wchar_t NativePasswordChar(const wxTextCtrl& edit);

// The smallest size at which the control draws its content uncut.
wxSize NativeMinimumSize(wxWindow& control);

// True when the keyboard focus of `frame` is on `control` or inside it (a
// control may be made of several toolkit widgets), whether or not `frame` is
// the active window.
bool NativeFocusIsWithin(wxTopLevelWindow& frame, wxWindow& control);

// Closes the shown message box `box` as if the button of `wxAnswer` (wxID_OK,
// wxID_YES or wxID_NO) was pressed; its ShowModal then gives that answer.
// False, doing nothing, when the box is not shown (yet).
bool NativeEndMessageBox(wxDialog& box, int wxAnswer);

}  // namespace kr7314
