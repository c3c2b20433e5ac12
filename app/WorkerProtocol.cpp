/*
 * Hands progress from a worker thread to the window's thread one step at a time. The worker
 * changes the text and counters, then HandOver sets m_busy and sleeps until Take has copied them
 * and cleared the flag. AbortForClose clears it too, so that closing the window wakes the worker.
 */
#include "app/WorkerProtocol.h"

SharedProgress g_progress;

void SharedProgress::ReplaceStatusText(std::wstring_view text) {
  std::lock_guard lock(m_textMutex);
  m_statusText.assign(text);
  ++m_generation;
}

void SharedProgress::AppendStatusText(std::wstring_view text) {
  std::lock_guard lock(m_textMutex);
  // m_generation stays as it is, which tells Take that the earlier text still stands and only the
  // tail is new.
  m_statusText.append(text);
}

void SharedProgress::BeginHandOver(WindowHandle window) {
  // The release store publishes the text and counters written before it.
  m_busy.store(1, std::memory_order_release);
  if (window) window->PostMessage(WM_WORKER_PROGRESS, 0, 0);
}

bool SharedProgress::FinishHandOver() {
  // The closing check must not be ordered before our store of 1 (see
  // AbortForClose), hence the full fence.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  while (m_busy.load(std::memory_order_acquire) != 0) {
    if (m_closing.load(std::memory_order_seq_cst)) return false;
    m_busy.wait(1, std::memory_order_acquire);
  }
  // A cleared flag alone does not mean the step was taken, since AbortForClose clears it as well;
  // m_closing tells the two apart.
  return !m_closing.load(std::memory_order_seq_cst);
}

bool SharedProgress::HandOver(WindowHandle window) {
  BeginHandOver(window);
  return FinishHandOver();
}

ProgressSnapshot SharedProgress::Take(StatusCursor& cursor) {
  ProgressSnapshot s;
  s.count = count.load(std::memory_order_acquire);
  s.total = total.load(std::memory_order_acquire);
  // Acquire pairs with the worker's release store of the busy flag.
  (void)m_busy.load(std::memory_order_acquire);
  {
    std::lock_guard lock(m_textMutex);
    // With a cursor at length 5 and "Start" grown to "Start ok", only " ok" is given. After a
    // replacement the generations differ, and the whole text goes out with replaced set.
    if (cursor.generation == m_generation && cursor.length <= m_statusText.size()) {
      s.replaced = false;
      s.text.assign(m_statusText, cursor.length, std::wstring::npos);
    } else {
      s.replaced = true;
      s.text = m_statusText;
    }
    cursor.generation = m_generation;
    cursor.length = m_statusText.size();
  }
  // Cleared only after the copy, because the worker may write its next step as soon as it sees 0.
  m_busy.store(0, std::memory_order_release);
  m_busy.notify_all();
  return s;
}

ProgressSnapshot SharedProgress::Take() {
  StatusCursor fresh;
  return Take(fresh);
}

void SharedProgress::AbortForClose() {
  // Set before m_busy is cleared; otherwise a woken worker could take the 0 for a finished Take
  // and return true.
  m_closing.store(true, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  m_busy.store(0, std::memory_order_seq_cst);
  m_busy.notify_all();
}

// Until this runs, FinishHandOver keeps returning false after an abort.
void SharedProgress::Reopen() { m_closing.store(false, std::memory_order_seq_cst); }
