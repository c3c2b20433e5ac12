#pragma once
// What an interrupt watch does with an interrupt once its own thread has it,
// the same on every platform: the first is recorded and runs the program's
// action; a second ends the process at once with status 130.
#include <atomic>
#include <functional>
#include <mutex>

namespace kr7314 {

class InterruptDispatch {
 public:
  // On the watch's thread, once per interrupt.
  void Deliver();

  bool Interrupted() const { return m_interrupted.load(); }
  void OnInterrupt(std::function<void()> action);

 private:
  int m_count = 0;  // only the watch's thread counts
  std::atomic<bool> m_interrupted{false};
  std::mutex m_mutex;  // guards `m_action` and its running
  std::function<void()> m_action;
};

}  // namespace kr7314
