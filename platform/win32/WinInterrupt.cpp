#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/WinApiNames.h"
#include "platform/Interrupt.h"
#include "platform/win32/UniqueHandle.h"

namespace kr7314 {

namespace {

// The live watch's semaphore, null when none lives. The one piece of
// process-wide state: the console's control handler is a C callback on a
// thread of the system's and has no other way to reach the watch.
std::atomic<HANDLE> g_interruptSemaphore{nullptr};

constexpr int kInterruptedStatus = 130;

BOOL WINAPI OnConsoleControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (const HANDLE semaphore = g_interruptSemaphore.load()) {
        ::ReleaseSemaphore(semaphore, 1, nullptr);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

struct InterruptWatch::Shared {
  UniqueHandle semaphore;  // one count per interrupt
  UniqueHandle stop;
  std::atomic<bool> interrupted{false};
  std::mutex mutex;  // guards `action` and its running
  std::function<void()> action;
  std::thread watcher;

  void Watch() {
    const HANDLE handles[] = {stop.get(), semaphore.get()};
    int count = 0;
    for (;;) {
      const DWORD woke = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      if (woke != WAIT_OBJECT_0 + 1) return;
      if (++count > 1) std::_Exit(kInterruptedStatus);  // asked twice: at once
      interrupted.store(true);
      std::lock_guard lock(mutex);
      if (action) action();
    }
  }
};

InterruptWatch::InterruptWatch() : m_shared(std::make_unique<Shared>()) {
  m_shared->semaphore = UniqueHandle(::CreateSemaphoreW(nullptr, 0, 16, nullptr));
  m_shared->stop = UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!m_shared->semaphore.valid() || !m_shared->stop.valid()) return;
  m_shared->watcher = std::thread([shared = m_shared.get()] { shared->Watch(); });
  g_interruptSemaphore.store(m_shared->semaphore.get());
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
  if (!m_shared->watcher.joinable()) return;
  ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  g_interruptSemaphore.store(nullptr);
  ::SetEvent(m_shared->stop.get());
  m_shared->watcher.join();
}

bool InterruptWatch::Interrupted() const { return m_shared->interrupted.load(); }

void InterruptWatch::OnInterrupt(std::function<void()> action) {
  std::lock_guard lock(m_shared->mutex);
  m_shared->action = std::move(action);
  if (m_shared->interrupted.load() && m_shared->action) m_shared->action();
}

}  // namespace kr7314
