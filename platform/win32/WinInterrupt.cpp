#include <windows.h>

#include <atomic>
#include <thread>

#include "base/WinApiNames.h"
#include "platform/Interrupt.h"
#include "platform/InterruptDispatch.h"
#include "platform/win32/UniqueHandle.h"

namespace kr7314 {

namespace {

// The live watch's semaphore, null when none lives. The one piece of
// process-wide state: the console's control handler is a C callback on a
// thread of the system's and has no other way to reach the watch.
std::atomic<HANDLE> g_interruptSemaphore{nullptr};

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
  InterruptDispatch* dispatch = nullptr;
  std::thread watcher;

  void Watch() {
    const HANDLE handles[] = {stop.get(), semaphore.get()};
    for (;;) {
      const DWORD woke = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      if (woke != WAIT_OBJECT_0 + 1) return;
      dispatch->Deliver();
    }
  }
};

InterruptWatch::InterruptWatch()
    : m_dispatch(std::make_unique<InterruptDispatch>()), m_shared(std::make_unique<Shared>()) {
  m_shared->dispatch = m_dispatch.get();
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

}  // namespace kr7314
