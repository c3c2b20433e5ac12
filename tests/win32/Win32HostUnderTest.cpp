// The Windows host for the host contract suite. A box runs its own modal
// loop on the GUI thread, so the user is a thread of its own.
#include <windows.h>

#include "base/WinApiNames.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "framework/win32/Win32DialogWindow.h"
#include "framework/win32/Win32Host.h"
#include "tests/framework/HostUnderTest.h"
#include "tests/win32/Win32TestHost.h"
#include "tests/win32/Win32Testing.h"

namespace kr7314::contract {

namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(20);
// The id of a message box's text control.
constexpr int kBoxTextId = 0xFFFF;

// Watches for the box from its own thread, notes its texts and, if asked, presses a button.
// Construct it on the GUI thread: m_gui takes the id of the constructing thread, and only that
// thread's dialogs are searched.
class Win32BoxUser : public BoxUser {
 public:
  Win32BoxUser(std::optional<int> press, std::chrono::milliseconds after, std::function<void()> beforePress)
      : m_gui(::GetCurrentThreadId()),
        m_caption(TestWin32Host().ProgramCaption()),
        m_thread([this, press, after, beforePress = std::move(beforePress)] { Run(press, after, beforePress); }) {}
  ~Win32BoxUser() override {
    // The thread uses the members, so it is stopped and joined before they are destroyed. The wait
    // can last one sleep, or as long as a running beforePress.
    m_stop = true;
    m_thread.join();
  }
  Win32BoxUser(const Win32BoxUser&) = delete;
  Win32BoxUser& operator=(const Win32BoxUser&) = delete;

  std::optional<BoxSeen> Seen() const override {
    std::lock_guard lock(m_mutex);
    return m_seen;
  }
  bool Pressed() const override { return m_pressed; }

 private:
  void Run(std::optional<int> press, std::chrono::milliseconds after, const std::function<void()>& beforePress) {
    HWND box = nullptr;
    std::chrono::steady_clock::time_point seenAt;
    for (; !m_stop; std::this_thread::sleep_for(kLookEvery)) {
      if (!box) {
        box = FindThreadDialog(m_gui, m_caption);
        if (!box) continue;
        seenAt = std::chrono::steady_clock::now();
        // Held only to the end of this block, so Seen can be called while the thread waits to
        // press.
        std::lock_guard lock(m_mutex);
        m_seen = BoxSeen{WindowText(box), WindowText(::GetDlgItem(box, kBoxTextId))};
      }
      // Without a `press` the thread only watches until the destructor stops it. With one, it acts
      // on the first look at least `after` past the sighting; a zero delay presses in the same
      // pass.
      if (!press || std::chrono::steady_clock::now() - seenAt < after) continue;
      if (::IsWindowVisible(box)) {  // not closed by itself
        // Runs on the watching thread, not the GUI thread, while the box is still up.
        if (beforePress) beforePress();
        ::PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(*press), 0);
        m_pressed = true;
      }
      return;
    }
  }

  const DWORD m_gui;
  const std::wstring m_caption;
  mutable std::mutex m_mutex;
  std::optional<BoxSeen> m_seen;
  std::atomic<bool> m_pressed{false};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;  // last: starts once the rest is there
};

}  // namespace

GuiThreadHost& Host() { return TestWin32Host(); }

std::unique_ptr<GuiThreadHost> MakeHost() { return std::make_unique<Win32Host>(L"kr7314"); }

bool WindowShown(const CDialog& dialog) {
  const Win32DialogWindow* window = TestWin32Host().WindowOf(dialog);
  return window && ::IsWindowVisible(window->Handle());
}

// Searches the calling thread's dialogs, so it has to be asked on the GUI thread.
bool BoxShown() { return FindThreadDialog(::GetCurrentThreadId(), TestWin32Host().ProgramCaption()) != nullptr; }

// The caller must keep the returned object while the box is expected, since destroying it ends the
// watch.
std::unique_ptr<BoxUser> WatchNextBox(std::optional<int> press, std::chrono::milliseconds after,
                                      std::function<void()> beforePress) {
  return std::make_unique<Win32BoxUser>(press, after, std::move(beforePress));
}

}  // namespace kr7314::contract
