// The wx host's toolkit calls where wx is not the GTK port: what plain wx can
// do, and nothing where wx has no equivalent.
#include "framework/wx/WxNative.h"

#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

namespace kr7314 {

namespace {

// The mask of the common password edits (Windows' themed edit, GTK's entry).
constexpr wchar_t kPlatformMask = L'\u25CF';

}  // namespace

// The ports other than GTK have their desktop whenever the program runs in a
// session; where there is none, wx fails to start and the caller falls back.
bool NativeDisplayAvailable() { return true; }

// wx opens the display itself when it starts, once.
bool NativeOpenDisplay(int&, char**, int) { return true; }

// Only GTK warns about the repeated call.
void NativeSilenceRepeatedSetupWarning() {}

// wx fixes the mask by the wxTE_PASSWORD style at creation: it can neither be
// changed nor read, and the entry never shows its text.
void NativeSetPasswordChar(wxTextCtrl&, wchar_t) {}

wchar_t NativePasswordChar(const wxTextCtrl& edit) { return edit.HasFlag(wxTE_PASSWORD) ? kPlatformMask : 0; }

wxSize NativeMinimumSize(wxWindow& control) { return control.GetBestSize(); }

// wx knows the focus of the active window only.
bool NativeFocusIsWithin(wxTopLevelWindow& frame, wxWindow& control) {
  for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
    if (w == &control) return true;
    if (w == &frame) return false;
  }
  return false;
}

// The generic message box is a wx dialog of its own; a native one of another
// port ignores this and keeps waiting for the user.
bool NativeEndMessageBox(wxDialog& box, int wxAnswer) {
  if (!box.IsModal()) return false;
  box.EndModal(wxAnswer);
  return true;
}

}  // namespace kr7314
