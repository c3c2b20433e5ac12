#include "app/ConsoleRunObserver.h"

#include "framework/console/ConsoleHost.h"

namespace kr7314 {

ConsoleRunObserver::ConsoleRunObserver(ConsoleHost& host) : m_host(host), m_progress(host.Texts()) {}

ConsoleRunObserver::~ConsoleRunObserver() { m_host.PrintStatus(L"\n"); }

void ConsoleRunObserver::OnProgress(const RunEvent& event) {
  m_progress.Apply(event);
  const ProgressSnapshot s = m_progress.Take();
  // A terminal cannot take back what it printed: a replaced text starts on a new line.
  if (s.replaced && m_printed && !s.text.empty()) m_host.PrintStatus(L"\n");
  m_host.PrintStatus(s.text);
  m_printed = m_printed || !s.text.empty();
  m_host.PrintProgress(s.count, s.total);
}

int ConsoleRunObserver::OnMessage(const RunMessage& message) { return ShowMessage(m_host, message); }

}  // namespace kr7314
