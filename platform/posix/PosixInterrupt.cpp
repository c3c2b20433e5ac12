#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/Interrupt.h"
#include "platform/InterruptDispatch.h"
#include "platform/posix/UniqueFd.h"

namespace kr7314 {

namespace {

// The write end of the live watch's pipe, -1 when none lives. The one piece
// of process-wide state: a signal handler has no other way to reach the watch.
// Only async-signal-safe work is done with it (a load and a write()).
std::atomic<int> g_interruptPipe{-1};

constexpr char kInterrupt = 'i';
constexpr char kStop = 'q';

void OnSignal(int) {
  const int saved = errno;
  const int fd = g_interruptPipe.load();
  if (fd >= 0) {
    const char byte = kInterrupt;
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

struct InterruptWatch::Shared {
  UniqueFd readEnd;
  UniqueFd writeEnd;
  InterruptDispatch* dispatch = nullptr;
  struct sigaction oldInt {};
  struct sigaction oldTerm {};
  std::thread watcher;

  void Watch() {
    for (;;) {
      char byte = 0;
      const ssize_t got = ::read(readEnd.get(), &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || byte == kStop) return;
      dispatch->Deliver();
    }
  }
};

InterruptWatch::InterruptWatch()
    : m_dispatch(std::make_unique<InterruptDispatch>()), m_shared(std::make_unique<Shared>()) {
  m_shared->dispatch = m_dispatch.get();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;  // no watch: interrupts end the process as before
  m_shared->readEnd = UniqueFd(fds[0]);
  m_shared->writeEnd = UniqueFd(fds[1]);

  // The watcher takes no signal itself, so an interrupt reaches the thread
  // that does the work (and breaks a prompt's wait for input).
  sigset_t interrupts, previous;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
  m_shared->watcher = std::thread([shared = m_shared.get()] { shared->Watch(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  g_interruptPipe.store(m_shared->writeEnd.get());
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read of a prompt returns
  sigaction(SIGINT, &action, &m_shared->oldInt);
  sigaction(SIGTERM, &action, &m_shared->oldTerm);
}

InterruptWatch::~InterruptWatch() {
  if (!m_shared->watcher.joinable()) return;
  sigaction(SIGINT, &m_shared->oldInt, nullptr);
  sigaction(SIGTERM, &m_shared->oldTerm, nullptr);
  g_interruptPipe.store(-1);
  const char byte = kStop;
  while (::write(m_shared->writeEnd.get(), &byte, 1) < 0 && errno == EINTR) {
  }
  m_shared->watcher.join();
}

}  // namespace kr7314
