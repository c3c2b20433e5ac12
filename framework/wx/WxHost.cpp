#include "framework/wx/WxHost.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>

#include "framework/BoxStyle.h"
#include "framework/Dialog.h"
#include "framework/wx/WxDialogWindow.h"
#include "framework/wx/WxNative.h"

namespace kr7314 {

namespace {

wxString ToWx(std::wstring_view text) { return wxString(text.data(), text.size()); }

// How soon a box's timeout looks again when the box was not up yet.
constexpr int kBoxNotShownRetry = 50;

}  // namespace

WxHost::WxHost(std::wstring programCaption) : GuiThreadHost(std::move(programCaption)) {}

WxHost::~WxHost() { Shutdown(); }

bool WxHost::OnGuiThread() const { return wxIsMainThread(); }

// wx runs the task from its event loop; a task it drops unrun while shutting
// down breaks its promise, which the caller takes as the cancelled answer.
bool WxHost::PostToGui(std::function<void()> task) {
  if (!wxTheApp) return false;
  wxTheApp->CallAfter(std::move(task));
  return true;
}

int WxHost::RunModalHere(CDialog& dialog) {
  WxDialogWindow window(dialog, Parent());
  const auto listed = m_open.Open(window, dialog);
  dialog.AttachWindow(&window);
  const bool defaultFocus = dialog.OnInitDialog();
  window.LayOut();  // the captions are final now
  return window.ShowModal(defaultFocus);
}

int WxHost::MessageBoxHere(const std::wstring& text, const std::wstring& caption, MbIcon icon, MbButtons buttons) {
  constexpr BoxFlags kFlags{wxOK, wxYES_NO, wxICON_WARNING, wxICON_INFORMATION, wxICON_QUESTION, wxICON_ERROR};
  wxMessageDialog box(Parent(), ToWx(text), ToWx(caption), BoxStyle(kFlags, icon, buttons));
  // A box that nobody answers in time ends with its default answer. The
  // timer's event reaches the box's own modal loop.
  wxTimer expiry;
  if (const auto timeout = MessageTimeout()) {
    const int fallback = buttons == MbButtons::YesNo ? wxID_NO : wxID_OK;
    expiry.Bind(wxEVT_TIMER, [&box, &expiry, fallback](wxTimerEvent&) {
      if (!NativeEndMessageBox(box, fallback)) expiry.StartOnce(kBoxNotShownRetry);  // not up yet
    });
    expiry.StartOnce(static_cast<int>(std::max<std::int64_t>(std::chrono::milliseconds(*timeout).count(), 1)));
  }
  const int answer = box.ShowModal();
  expiry.Stop();
  if (buttons == MbButtons::YesNo) return answer == wxID_YES ? IDYES : IDNO;
  return IDOK;
}

std::optional<std::wstring> WxHost::FileSaveDialogHere(const FileSaveRequest& request) {
  long style = wxFD_SAVE;
  if (request.overwritePrompt) style |= wxFD_OVERWRITE_PROMPT;
  wxString filter;
  if (!request.filterPattern.empty())
    filter = ToWx(request.filterDescription) + wxString(L"|") + ToWx(request.filterPattern);
  wxFileDialog dialog(Parent(), wxString(), wxString(), ToWx(request.initialName), filter, style);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  std::wstring path = dialog.GetPath().ToStdWstring();
  if (path.empty()) return std::nullopt;
  if (!request.defaultExtension.empty()) {
    const auto slash = path.find_last_of(L'/');
    const auto dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
      path += L"." + request.defaultExtension;
  }
  return path;
}

// Modal to the innermost window, as the message boxes are: the window that
// asked waits for the answer.
std::optional<std::wstring> WxHost::FolderDialogHere(const FolderRequest& request) {
  wxDirDialog dialog(Parent(), ToWx(request.title), ToWx(request.initialFolder),
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  std::wstring folder = dialog.GetPath().ToStdWstring();
  if (folder.empty()) return std::nullopt;
  return folder;
}

WxDialogWindow* WxHost::WindowOf(const CDialog& dialog) const { return m_open.Of(dialog); }

wxWindow* WxHost::Parent() const {
  WxDialogWindow* innermost = m_open.Innermost();
  return innermost ? &innermost->Frame() : nullptr;
}

bool WxHost::WaitPumping(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (wxTheApp) {
      wxTheApp->ProcessPendingEvents();
      wxTheApp->Yield(true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace kr7314
