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

#include "framework/Dialog.h"
#include "framework/wx/WxDialogWindow.h"
#include "framework/wx/WxNative.h"

namespace kr7314 {

namespace {

wxString ToWx(std::wstring_view text) { return wxString(text.data(), text.size()); }

// How soon a box's timeout looks again when the box was not up yet.
constexpr int kBoxNotShownRetry = 50;

}  // namespace

WxHost::WxHost(std::wstring programCaption) : m_caption(std::move(programCaption)) {}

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
  wxWindow* parent = m_open.empty() ? nullptr : &m_open.back()->Frame();
  WxDialogWindow window(dialog, parent);
  m_open.push_back(&window);
  dialog.AttachWindow(&window);
  // Detach before the window goes, whatever happens: posts from workers must
  // not reach a destroyed window.
  struct Detach {
    std::vector<WxDialogWindow*>& open;
    WxDialogWindow* window;
    CDialog& dialog;
    ~Detach() {
      dialog.AttachWindow(nullptr);
      open.erase(std::remove(open.begin(), open.end(), window), open.end());
    }
  } detach{m_open, &window, dialog};
  const bool defaultFocus = dialog.OnInitDialog();
  window.LayOut();  // the captions are final now
  return window.ShowModal(defaultFocus);
}

int WxHost::MessageBoxHere(const std::wstring& text, const std::wstring& caption, MbIcon icon,
                           MbButtons buttons) {
  long style = buttons == MbButtons::YesNo ? wxYES_NO : wxOK;
  switch (icon) {
    case MbIcon::Warning: style |= wxICON_WARNING; break;
    case MbIcon::Information: style |= wxICON_INFORMATION; break;
    case MbIcon::Question: style |= wxICON_QUESTION; break;
    case MbIcon::Error: style |= wxICON_ERROR; break;
  }
  wxWindow* parent = m_open.empty() ? nullptr : &m_open.back()->Frame();
  wxMessageDialog box(parent, ToWx(text), ToWx(caption), style);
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
  wxWindow* parent = m_open.empty() ? nullptr : &m_open.back()->Frame();
  wxFileDialog dialog(parent, wxString(), wxString(), ToWx(request.initialName), filter, style);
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
  wxWindow* parent = m_open.empty() ? nullptr : &m_open.back()->Frame();
  wxDirDialog dialog(parent, ToWx(request.title), ToWx(request.initialFolder), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  std::wstring folder = dialog.GetPath().ToStdWstring();
  if (folder.empty()) return std::nullopt;
  return folder;
}

WxDialogWindow* WxHost::WindowOf(const CDialog& dialog) const {
  for (auto* window : m_open)
    if (&window->Dialog() == &dialog) return window;
  return nullptr;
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
