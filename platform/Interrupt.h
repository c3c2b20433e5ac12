#pragma once
// Ctrl-C while the program works in a terminal: the first interrupt (SIGINT
// or SIGTERM on POSIX; Ctrl-C, Ctrl-Break or closing the console on Windows)
// no longer ends the process at once but is handed to the program, which
// cancels its run and ends cleanly; a second one ends the process at once
// with status 130.
#include <functional>
#include <memory>

namespace kr7314 {

class InterruptDispatch;

class InterruptWatch {
 public:
  // At most one watch lives at a time; it takes the interrupts while it lives
  // and gives them back to the system's default when it ends.
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // Whether an interrupt came. Any thread.
  bool Interrupted() const;
  // `action` runs on the watch's own thread at the first interrupt, or at once
  // (on the caller's thread) when that already came. An empty action clears it;
  // once this returns, the previous action is not running and never runs again.
  void OnInterrupt(std::function<void()> action);

  struct Shared;

 private:
  std::unique_ptr<InterruptDispatch> m_dispatch;  // outlives the platform's watcher
  std::unique_ptr<Shared> m_shared;
};

}  // namespace kr7314
