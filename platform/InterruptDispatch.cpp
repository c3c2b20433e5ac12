/*
 * Runs the stored action under the mutex, whichever of Deliver and OnInterrupt comes first.
 */
#include "platform/InterruptDispatch.h"

#include <cstdlib>

namespace kr7314 {

namespace {
constexpr int kInterruptedStatus = 130;
}

void InterruptDispatch::Deliver() {
  if (++m_count > 1) std::_Exit(kInterruptedStatus);  // asked twice: at once
  // Set before locking, so an action stored after Deliver has finished still runs.
  m_interrupted.store(true);
  std::lock_guard lock(m_mutex);
  if (m_action) m_action();
}

void InterruptDispatch::OnInterrupt(std::function<void()> action) {
  std::lock_guard lock(m_mutex);
  m_action = std::move(action);
  if (m_interrupted.load() && m_action) m_action();
}

}  // namespace kr7314
