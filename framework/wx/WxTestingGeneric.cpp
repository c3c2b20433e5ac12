// The window-test helpers where wx is not the GTK port. wx cannot reach a
// native box once it shows, but it lets a hook run every modal dialog: the
// hook keeps the message boxes, save dialogs and folder choosers from showing and runs an event
// loop of its own instead until a helper answers, so tests see them open as
// before, without their pixels. A save dialog here never asks to replace.
#include <wx/app.h>
#include <wx/clntdata.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dirdlg.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/statbox.h>
#include <wx/window.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/DialogTemplate.h"
#include "framework/wx/WxTesting.h"
#include "framework/wx/WxTestingNative.h"

namespace kr7314 {

namespace {

// The dialogs held open by the hook, innermost last. Owned by the wx
// application, so it lives exactly as long as wx does.
class HeldDialogs : public wxClientData, public wxModalDialogHook {
 public:
  struct Held {
    wxDialog* dialog;
    wxGUIEventLoop* loop;
    int answer;
  };

  template <typename Kind>
  Kind* Shown() const {
    for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
      if (auto* dialog = dynamic_cast<Kind*>((*it)->dialog)) return dialog;
    return nullptr;
  }

  // Ends the held dialog's loop: its ShowModal gives `answer`.
  bool Answer(const wxDialog* dialog, int answer) {
    for (Held* held : m_held) {
      if (held->dialog != dialog) continue;
      held->answer = answer;
      held->loop->Exit();
      return true;
    }
    return false;
  }

 protected:
  int Enter(wxDialog* dialog) override {
    if (!dynamic_cast<wxMessageDialogBase*>(dialog) && !dynamic_cast<wxFileDialogBase*>(dialog) &&
        !dynamic_cast<wxDirDialogBase*>(dialog))
      return wxID_NONE;
    wxGUIEventLoop loop;
    Held held{dialog, &loop, wxID_CANCEL};
    m_held.push_back(&held);
    loop.Run();
    m_held.erase(std::remove(m_held.begin(), m_held.end(), &held), m_held.end());
    return held.answer;
  }

 private:
  std::vector<Held*> m_held;
};

HeldDialogs* Watcher() { return wxTheApp ? dynamic_cast<HeldDialogs*>(wxTheApp->GetClientObject()) : nullptr; }

template <typename Kind>
Kind* Shown() {
  HeldDialogs* watcher = Watcher();
  return watcher ? watcher->Shown<Kind>() : nullptr;
}

bool Answer(const wxDialog* dialog, int answer) {
  HeldDialogs* watcher = Watcher();
  return dialog && watcher && watcher->Answer(dialog, answer);
}

}  // namespace

void NativeProcessEvents() {
  if (wxTheApp) wxTheApp->Yield(true);
}

// wx knows no other place of a control than the one it gave it.
wxRect ShownRectInClient(wxWindow& control) { return control.GetRect(); }

wxSize ShownClientSize(wxWindow& frame) { return frame.GetClientSize(); }

wxRect GroupBoxInnerRect(wxWindow& box) {
  int top = 0, other = 0;
  if (auto* group = dynamic_cast<wxStaticBox*>(&box)) group->GetBordersForSizer(&top, &other);
  const wxRect r = box.GetRect();
  return wxRect(r.x + other, r.y + top, r.width - 2 * other, r.height - top - other);
}

// wx draws no window into a bitmap: copy what the screen shows of it.
bool NativeDrawWindowToPng(wxWindow& window, const std::string& pngPath) {
  const wxRect rect = window.GetScreenRect();
  if (rect.IsEmpty()) return false;
  wxBitmap bitmap(rect.GetSize());
  {
    wxMemoryDC memory(bitmap);
    wxScreenDC screen;
    if (!memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y)) return false;
  }
  return bitmap.SaveFile(wxString::FromUTF8(pngPath), wxBITMAP_TYPE_PNG);
}

void WatchModalDialogs() {
  if (!wxTheApp || Watcher()) return;
  auto watcher = std::make_unique<HeldDialogs>();
  watcher->Register();
  wxTheApp->SetClientObject(watcher.release());  // the application owns it from here
}

std::optional<OpenMessageBoxInfo> FindOpenMessageBox() {
  const auto* box = Shown<wxMessageDialogBase>();
  if (!box) return std::nullopt;
  return OpenMessageBoxInfo{box->GetCaption().ToStdWstring(), box->GetMessage().ToStdWstring()};
}

bool NativeDrawMessageBoxToPng(const std::string& pngPath) {
  auto* box = const_cast<wxMessageDialogBase*>(Shown<wxMessageDialogBase>());
  return box && NativeDrawWindowToPng(*box, pngPath);
}

bool AnswerOpenMessageBox(int answer) {
  return Answer(Shown<wxMessageDialogBase>(), answer == IDYES ? wxID_YES : answer == IDNO ? wxID_NO : wxID_OK);
}

std::optional<OpenFileChooserInfo> FindOpenFileChooser() {
  const auto* chooser = Shown<wxFileDialogBase>();
  if (!chooser) return std::nullopt;
  OpenFileChooserInfo info;
  info.title = chooser->GetMessage().ToStdWstring();
  info.currentName = chooser->GetFilename().ToStdWstring();
  info.filterName = chooser->GetWildcard().BeforeFirst(L'|').ToStdWstring();
  info.overwriteConfirmation = chooser->HasFdFlag(wxFD_OVERWRITE_PROMPT);
  return info;
}

bool ChooseInOpenFileChooser(const std::string& path) {
  auto* chooser = Shown<wxFileDialogBase>();
  if (!chooser) return false;
  chooser->SetPath(wxString::FromUTF8(path));
  return true;
}

bool PressSaveInOpenFileChooser(const std::string& folder) {
  const auto* chooser = Shown<wxFileDialogBase>();
  if (!chooser || chooser->GetDirectory() != wxString::FromUTF8(folder)) return false;
  return Answer(chooser, wxID_OK);
}

bool CancelOpenFileChooser() { return Answer(Shown<wxFileDialogBase>(), wxID_CANCEL); }

// Only the native save dialog asks, and the hook keeps it from showing.
bool ConfirmReplaceInOpenMessageBox() { return false; }

std::optional<OpenFolderChooserInfo> FindOpenFolderChooser() {
  const auto* chooser = Shown<wxDirDialogBase>();
  if (!chooser) return std::nullopt;
  return OpenFolderChooserInfo{chooser->GetMessage().ToStdWstring(), chooser->GetPath().ToStdWstring()};
}

bool ShowFolderInOpenFolderChooser(const std::string& folder) {
  auto* chooser = Shown<wxDirDialogBase>();
  if (!chooser) return false;
  chooser->SetPath(wxString::FromUTF8(folder));
  return true;
}

bool PressChooseInOpenFolderChooser(const std::string& folder) {
  const auto* chooser = Shown<wxDirDialogBase>();
  if (!chooser || chooser->GetPath() != wxString::FromUTF8(folder)) return false;
  return Answer(chooser, wxID_OK);
}

bool CancelOpenFolderChooser() { return Answer(Shown<wxDirDialogBase>(), wxID_CANCEL); }

}  // namespace kr7314
