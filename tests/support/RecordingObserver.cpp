/*
 * Applies each run event to a RunProgress and takes a snapshot at once, so events and snapshots
 * pair up one to one. One mutex guards the records, the text and the delay.
 */
#include "tests/support/RecordingObserver.h"

#include <thread>

namespace kr7314 {

void RecordingObserver::OnProgress(const RunEvent& event) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(m_mutex);
    m_events.push_back(event);
    m_progress.Apply(event);
    ProgressSnapshot s = m_progress.Take();
    m_text = s.replaced ? s.text : m_text + s.text;
    s.text = m_text;
    s.replaced = true;
    m_snapshots.push_back(std::move(s));
    delay = m_delay;
  }
  // Sleeps after the lock is released, so tests can read the records while the engine is held
  // back.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
}

void RecordingObserver::SetStepDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(m_mutex);
  m_delay = delay;
}

std::vector<RunEvent> RecordingObserver::Events() const {
  std::lock_guard lock(m_mutex);
  return m_events;
}

std::vector<ProgressSnapshot> RecordingObserver::Snapshots() const {
  std::lock_guard lock(m_mutex);
  return m_snapshots;
}

std::wstring RecordingObserver::StatusText() const {
  std::lock_guard lock(m_mutex);
  return m_text;
}

}  // namespace kr7314
