#include <windows.h>
#include <commdlg.h>
#include <objbase.h>
#include <shobjidl.h>

#include "base/WinApiNames.h"
#include "framework/win32/Win32Host.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/BoxStyle.h"
#include "framework/Dialog.h"
#include "framework/win32/Win32DialogWindow.h"
#include "framework/win32/WinHandles.h"

namespace kr7314 {

namespace {

constexpr const wchar_t* kCallWindowClass = L"kr7314.Win32Host.Calls";
constexpr UINT kRunCalls = WM_APP + 1;
// The longest a pumping wait sleeps before it looks at its condition again:
// the condition may change on another thread without a message.
constexpr auto kPumpSlice = std::chrono::milliseconds(10);
// Room for the save dialog's path (the longest path the system knows).
constexpr std::size_t kPathCapacity = 32768;
constexpr UINT kBoxTimedOut = WM_APP + 2;
// How soon a box's timeout looks again when the box was not up yet.
constexpr auto kBoxNotShownRetry = std::chrono::milliseconds(50);
// The id of a message box's text control.
constexpr int kBoxTextId = 0xFFFF;

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A message box that closes by itself when nobody answers it in time.
struct TimedBox {
  WPARAM id = 0;
  HWND owner = nullptr;
  std::wstring caption;
  std::wstring text;
  int answer = IDOK;  // what the box gives when its time is up
  bool answered = false;
};

// Tells `target` with kBoxTimedOut that box `id`'s time is up, and again
// every little while until it is gone. A message posted from a thread wakes
// the box's own modal loop at once, where a timer of the system may come
// late under a busy loop.
class BoxExpiry {
 public:
  BoxExpiry(HWND target, WPARAM id, std::chrono::milliseconds after)
      : m_thread([this, target, id, after] { Run(target, id, after); }) {}
  ~BoxExpiry() {
    {
      std::lock_guard lock(m_mutex);
      m_gone = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  BoxExpiry(const BoxExpiry&) = delete;
  BoxExpiry& operator=(const BoxExpiry&) = delete;

 private:
  void Run(HWND target, WPARAM id, std::chrono::milliseconds after) {
    std::unique_lock lock(m_mutex);
    if (m_changed.wait_for(lock, after, [this] { return m_gone; })) return;
    while (!m_gone) {
      ::PostMessageW(target, kBoxTimedOut, id, 0);
      m_changed.wait_for(lock, kBoxNotShownRetry, [this] { return m_gone; });
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_gone = false;
  std::thread m_thread;  // last: starts once the rest is there
};

// The shown box of this thread that `box` describes: a dialog-class window
// with its owner, caption and text. Null when it is not up (yet).
HWND FindShownBox(const TimedBox& box) {
  struct Search {
    const TimedBox& box;
    HWND found = nullptr;
  } search{box};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(param);
        wchar_t className[16] = {};
        ::GetClassNameW(window, className, 16);
        if (std::wstring_view(className) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
        if (::GetWindow(window, GW_OWNER) != s.box.owner || TextOf(window) != s.box.caption) return TRUE;
        HWND text = ::GetDlgItem(window, kBoxTextId);
        if (text && TextOf(text) != s.box.text) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A COM interface pointer this code holds one reference of.
struct ComReleaser {
  void operator()(IUnknown* object) const {
    if (object) object->Release();
  }
};
// Memory the system handed over with CoTaskMemAlloc (a shell item's path).
struct CoTaskMemFreer {
  void operator()(void* memory) const { CoTaskMemFree(memory); }
};

template <class Interface>
using UniqueCom = std::unique_ptr<Interface, ComReleaser>;
template <class T>
using UniqueCoTaskMem = std::unique_ptr<T, CoTaskMemFreer>;

// COM on this thread, apartment-threaded as the shell's dialogs need, for
// as long as it lives. A thread already in the multithreaded apartment has
// no usable shell dialog.
class ComApartment {
 public:
  ComApartment() : m_result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(m_result)) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool Entered() const { return SUCCEEDED(m_result); }

 private:
  HRESULT m_result;
};

}  // namespace

// What the GUI thread and the callers share: the queue of marshalled calls
// and the hidden window whose message runs them.
struct Win32Host::State {
  DWORD guiThread = ::GetCurrentThreadId();
  std::mutex mutex;
  std::deque<std::function<void()>> calls;
  UniqueWindow callWindow;
  std::vector<TimedBox> timedBoxes;  // GUI thread only; the boxes shown with a timeout
  WPARAM lastBoxId = 0;

  // A timed box's time is up: it is answered as its default button would be.
  // Not up yet: the next reminder tries again.
  void OnBoxTimedOut(WPARAM id) {
    const auto box = std::find_if(timedBoxes.begin(), timedBoxes.end(), [&](const TimedBox& b) { return b.id == id; });
    if (box == timedBoxes.end() || box->answered) return;
    if (HWND shown = FindShownBox(*box)) {
      box->answered = true;
      ::PostMessageW(shown, WM_COMMAND, MAKEWPARAM(box->answer, BN_CLICKED), 0);
    }
  }

  void RunCalls() {
    for (;;) {
      std::function<void()> call;
      {
        std::lock_guard lock(mutex);
        if (calls.empty()) return;
        call = std::move(calls.front());
        calls.pop_front();
      }
      call();  // answers its caller itself, failures included
    }
  }

  static LRESULT CALLBACK CallWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunCalls) {
      if (auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
        try {
          state->RunCalls();
        } catch (...) {  // a call answers its own failures; nothing may cross the system's callback
        }
      }
      return 0;
    }
    if (message == kBoxTimedOut) {
      if (auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
        try {
          state->OnBoxTimedOut(wParam);
        } catch (...) {  // nothing may cross the system's callback
        }
      }
      return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
};

Win32Host::Win32Host(std::wstring programCaption)
    : GuiThreadHost(std::move(programCaption)), m_state(std::make_unique<State>()) {
  HINSTANCE program = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &State::CallWindowProc;
  windowClass.hInstance = program;
  windowClass.lpszClassName = kCallWindowClass;
  // Registered once per process; a second host finds the class there.
  if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
  m_state->callWindow.reset(
      ::CreateWindowExW(0, kCallWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, program, nullptr));
  if (m_state->callWindow)
    ::SetWindowLongPtrW(m_state->callWindow.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_state.get()));
}

Win32Host::~Win32Host() {
  Shutdown();
  if (m_state->callWindow) ::SetWindowLongPtrW(m_state->callWindow.get(), GWLP_USERDATA, 0);
}

bool Win32Host::Usable() const { return m_state->callWindow != nullptr; }

bool Win32Host::OnGuiThread() const { return ::GetCurrentThreadId() == m_state->guiThread; }

// The task waits in the queue until the hidden window's message empties it.
bool Win32Host::PostToGui(std::function<void()> task) {
  if (!m_state->callWindow) return false;
  {
    std::lock_guard lock(m_state->mutex);
    m_state->calls.push_back(std::move(task));
  }
  return ::PostMessageW(m_state->callWindow.get(), kRunCalls, 0, 0) != FALSE;
}

int Win32Host::RunModalHere(CDialog& dialog) {
  HWND owner = nullptr;
  if (!(dialog.Template().style & DialogStyle::AppWindow) && InnermostWindow()) owner = InnermostWindow()->Handle();
  Win32DialogWindow window(dialog);
  const auto listed = m_open.Open(window, dialog);
  return window.RunModal(owner);
}

int Win32Host::MessageBoxHere(const std::wstring& text, const std::wstring& caption, MbIcon icon, MbButtons buttons) {
  constexpr BoxFlags kFlags{MB_OK, MB_YESNO, MB_ICONWARNING, MB_ICONINFORMATION, MB_ICONQUESTION, MB_ICONERROR};
  const auto style = static_cast<UINT>(BoxStyle(kFlags, icon, buttons));
  Win32DialogWindow* owner = InnermostWindow();
  HWND ownerWindow = owner ? owner->Handle() : nullptr;
  // A box that nobody answers in time ends with its default answer.
  const auto timeout = MessageTimeout();
  std::optional<WPARAM> timedId;
  if (timeout && m_state->callWindow) {
    timedId = ++m_state->lastBoxId;
    m_state->timedBoxes.push_back({*timedId, ownerWindow, caption, text, DefaultAnswer(buttons)});
  }
  struct Untime {
    State& state;
    std::optional<WPARAM> id;
    ~Untime() {
      if (id) std::erase_if(state.timedBoxes, [&](const TimedBox& b) { return b.id == *id; });
    }
  } untime{*m_state, timedId};
  std::optional<BoxExpiry> expiry;  // ends before `untime`: no reminder outlives its box
  if (timedId) expiry.emplace(m_state->callWindow.get(), *timedId, std::chrono::milliseconds(*timeout));
  const int answer = ::MessageBoxW(ownerWindow, text.c_str(), caption.c_str(), style);
  if (buttons == MbButtons::YesNo) return answer == IDYES ? IDYES : IDNO;
  return IDOK;
}

// No owner window, so the window behind stays usable while the user
// chooses; the process's current folder (the card) is left as it was.
std::optional<std::wstring> Win32Host::FileSaveDialogHere(const FileSaveRequest& request) {
  std::wstring filter;
  if (!request.filterPattern.empty()) {
    filter = request.filterDescription;
    filter.push_back(L'\0');
    filter += request.filterPattern;
    filter.push_back(L'\0');
  }
  filter.push_back(L'\0');
  std::wstring path(kPathCapacity, L'\0');
  std::copy_n(request.initialName.begin(), std::min(request.initialName.size(), kPathCapacity - 1), path.begin());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = nullptr;
  dialog.lpstrFilter = request.filterPattern.empty() ? nullptr : filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrDefExt = request.defaultExtension.empty() ? nullptr : request.defaultExtension.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
  if (request.overwritePrompt) dialog.Flags |= OFN_OVERWRITEPROMPT;
  if (request.hideReadOnly) dialog.Flags |= OFN_HIDEREADONLY;
  if (!::GetSaveFileNameW(&dialog)) return std::nullopt;
  path.resize(std::wcslen(path.c_str()));
  if (path.empty()) return std::nullopt;
  return path;
}

// Owned by the innermost window, as the message boxes are: the window that
// asked waits for the answer. The process's current folder stays as it was.
std::optional<std::wstring> Win32Host::FolderDialogHere(const FolderRequest& request) {
  const ComApartment com;
  if (!com.Entered()) return std::nullopt;
  UniqueCom<IFileOpenDialog> dialog;
  {
    IFileOpenDialog* created = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(&created))))
      return std::nullopt;
    dialog.reset(created);
  }
  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(dialog->GetOptions(&options))) options = 0;
  if (FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR)))
    return std::nullopt;
  if (!request.title.empty()) (void)dialog->SetTitle(request.title.c_str());
  if (!request.initialFolder.empty()) {
    IShellItem* start = nullptr;
    if (SUCCEEDED(::SHCreateItemFromParsingName(request.initialFolder.c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(&start)))) {
      const UniqueCom<IShellItem> owned(start);
      (void)dialog->SetFolder(start);  // a start that cannot be shown leaves the system's choice
    }
  }
  Win32DialogWindow* owner = InnermostWindow();
  if (FAILED(dialog->Show(owner ? owner->Handle() : nullptr))) return std::nullopt;  // cancelled included
  UniqueCom<IShellItem> chosen;
  {
    IShellItem* result = nullptr;
    if (FAILED(dialog->GetResult(&result))) return std::nullopt;
    chosen.reset(result);
  }
  UniqueCoTaskMem<wchar_t> path;
  {
    PWSTR name = nullptr;
    if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &name))) return std::nullopt;
    path.reset(name);
  }
  if (!path || !*path) return std::nullopt;
  return std::wstring(path.get());
}

Win32DialogWindow* Win32Host::WindowOf(const CDialog& dialog) const { return m_open.Of(dialog); }

bool Win32Host::PumpHere(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, kPumpSlice);
    const auto sliceMs = std::chrono::ceil<std::chrono::milliseconds>(slice).count();
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(sliceMs), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {  // for the loop that waits for it
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return done();
      }
      Win32DialogWindow* active = InnermostWindow();
      if (active && active->Handle() && ::IsDialogMessageW(active->Handle(), &message)) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
      if (done()) return true;
    }
  }
}

}  // namespace kr7314
