#pragma once
// Helpers for tests that drive real windows of the wx host.
#include <functional>
#include <optional>
#include <string>

#include <wx/gdicmn.h>
class wxWindow;

namespace kr7314 {

// Saves what the screen shows of `window` (frame included when there is a
// window manager) as a PNG file. GUI thread.
bool SaveWindowScreenshot(wxWindow& window, const std::string& pngPath);

// Where the toolkit has put `control` as drawn (its own allocation, which
// may differ from what wx asked for), in the client coordinates of the
// window that holds it. GUI thread, once the window is shown.
wxRect ShownRectInClient(wxWindow& control);

// The client area of a shown top-level window, as drawn.
wxSize ShownClientSize(wxWindow& frame);

// Where a group box (wxStaticBox) has room for the controls of its group:
// inside its frame and below its caption, as the toolkit draws them, in the
// same coordinates as ShownRectInClient.
wxRect GroupBoxInnerRect(wxWindow& box);

// Lets the helpers below see the message boxes, save dialogs and folder choosers shown from
// now on. Call once, on the GUI thread, after wx started and before any box
// shows; where the toolkit lists its dialogs anyway it does nothing.
void WatchModalDialogs();

struct OpenMessageBoxInfo {
  std::wstring caption;
  std::wstring text;
};

// The message box (wxMessageDialog, native) currently shown, if any. GUI thread.
std::optional<OpenMessageBoxInfo> FindOpenMessageBox();

// Saves the message box currently shown, as drawn, as a PNG file; false
// when none is shown. GUI thread.
bool SaveOpenMessageBoxScreenshot(const std::string& pngPath);

// Clicks `control` with the real pointer and waits (bounded) until `effect`
// holds. When the pointer's click never arrives (a loaded X server), sends the
// command the control would have sent, so the dialog still sees the click
// through the host's own event route. True when `effect` held in the end.
bool ClickControl(wxWindow& control, const std::function<bool()>& effect);

// Presses the button of the shown message box that gives `answer` (IDOK,
// IDYES or IDNO). False when no box is shown. GUI thread.
bool AnswerOpenMessageBox(int answer);

struct OpenFileChooserInfo {
  std::wstring title;
  std::wstring currentName;
  std::wstring filterName;
  bool overwriteConfirmation = false;
};

// The save dialog (native file chooser) currently shown, if any. GUI thread.
std::optional<OpenFileChooserInfo> FindOpenFileChooser();
// Chooses `path` in the shown save dialog, as a user typing it.
bool ChooseInOpenFileChooser(const std::string& path);
// Presses Save in the shown save dialog once it shows `folder`; a replace
// question may follow. False when it did not press (yet).
bool PressSaveInOpenFileChooser(const std::string& folder);
// Cancels the shown save dialog.
bool CancelOpenFileChooser();
// Confirms the replace question the save dialog asks for an existing file.
bool ConfirmReplaceInOpenMessageBox();

struct OpenFolderChooserInfo {
  std::wstring title;
  std::wstring folder;  // the folder it shows (the one a press would choose)
};

// The folder chooser (wxDirDialog, native) currently shown, if any. GUI thread.
std::optional<OpenFolderChooserInfo> FindOpenFolderChooser();
// Shows `folder` in the shown folder chooser, as a user going there.
bool ShowFolderInOpenFolderChooser(const std::string& folder);
// Chooses the folder the shown chooser shows, once that is `folder`. False
// when it did not press (yet).
bool PressChooseInOpenFolderChooser(const std::string& folder);
// Cancels the shown folder chooser.
bool CancelOpenFolderChooser();

}  // namespace kr7314
