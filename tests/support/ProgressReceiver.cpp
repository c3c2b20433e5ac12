/*
 * Queues posted messages and lets its own thread work through them, turning the increments from
 * g_progress into whole status texts. PostMessage feeds both m_queue, which Run empties, and
 * m_all, which keeps the full history for Count and WaitFor. m_mutex guards this state, and m_cv
 * wakes Run as well as waiting tests.
 */
#include "tests/support/ProgressReceiver.h"

// m_thread is the last member declared, so the mutex, queue and flags exist before Run uses them.
ProgressReceiver::ProgressReceiver(IUiHost& host) : m_host(host), m_thread([this] { Run(); }) {}

ProgressReceiver::~ProgressReceiver() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_cv.notify_all();
  m_thread.join();
}

void ProgressReceiver::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back({message, wParam, lParam});
    m_all.push_back({message, wParam, lParam});
  }
  m_cv.notify_all();
}

void ProgressReceiver::SetTakeDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(m_mutex);
  m_delay = delay;
}

void ProgressReceiver::Pause(bool paused) {
  {
    std::lock_guard lock(m_mutex);
    m_paused = paused;
  }
  m_cv.notify_all();
}

void ProgressReceiver::Run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    // Stopping wins over pausing and over queued messages, so the destructor never waits for a
    // paused receiver or a backlog.
    m_cv.wait(lock, [&] { return m_stop || (!m_paused && !m_queue.empty()); });
    if (m_stop) return;
    const Posted p = m_queue.front();
    m_queue.pop_front();
    if (p.message != WM_WORKER_PROGRESS) {
      m_cv.notify_all();
      continue;
    }
    const auto delay = m_delay;
    // Unlocked during the delay and the take, so workers can go on posting meanwhile.
    lock.unlock();
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    StatusCursor cursor;
    {
      std::lock_guard l(m_mutex);
      cursor = m_cursor;
    }
    ProgressSnapshot s = g_progress.Take(cursor);
    lock.lock();
    m_cursor = cursor;
    // A snapshot carries either the whole text or just what was added; the stored one is made
    // whole in both cases.
    if (s.replaced) {
      m_text = s.text;
    } else {
      m_text += s.text;
    }
    s.text = m_text;
    s.replaced = true;
    m_snapshots.push_back(std::move(s));
    m_cv.notify_all();
  }
}

std::vector<ProgressReceiver::Posted> ProgressReceiver::Messages() const {
  std::lock_guard lock(m_mutex);
  return m_all;
}

std::vector<ProgressSnapshot> ProgressReceiver::Snapshots() const {
  std::lock_guard lock(m_mutex);
  return m_snapshots;
}

std::wstring ProgressReceiver::StatusText() const {
  std::lock_guard lock(m_mutex);
  return m_text;
}

std::size_t ProgressReceiver::Count(unsigned message) const {
  std::lock_guard lock(m_mutex);
  std::size_t n = 0;
  for (const auto& p : m_all) n += p.message == message ? 1 : 0;
  return n;
}

bool ProgressReceiver::WaitFor(unsigned message, std::chrono::milliseconds timeout, std::size_t count) const {
  std::unique_lock lock(m_mutex);
  return m_cv.wait_for(lock, timeout, [&] {
    std::size_t n = 0;
    for (const auto& p : m_all) n += p.message == message ? 1 : 0;
    return n >= count;
  });
}
