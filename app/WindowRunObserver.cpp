#include "app/WindowRunObserver.h"

#include "app/WorkerProtocol.h"
#include "framework/UiHost.h"

namespace kr7314 {

void WindowRunObserver::OnProgress(const RunEvent& event) {
  bool tell = false;
  {
    std::lock_guard lock(m_mutex);
    if (!m_progress) m_progress.emplace(m_window.Host().Texts());
    m_progress->Apply(event);
    tell = !m_waiting;
    m_waiting = true;
  }
  // A step still waiting to be shown carries this one along.
  if (tell) m_window.PostMessage(WM_WORKER_PROGRESS, 0, 0);
}

int WindowRunObserver::OnMessage(const RunMessage& message) { return ShowMessage(m_window.Host(), message); }

std::optional<ProgressSnapshot> WindowRunObserver::Collect() {
  std::lock_guard lock(m_mutex);
  if (!m_waiting || !m_progress) return std::nullopt;
  m_waiting = false;
  return m_progress->Take();
}

bool WindowRunObserver::Waiting() const {
  std::lock_guard lock(m_mutex);
  return m_waiting;
}

}  // namespace kr7314
