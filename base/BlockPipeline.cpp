/*
 * Carries a stream of bytes from a producer to a consumer on a worker thread through a fixed set
 * of reused blocks. Put fills m_current, Submit trades it for a free block, and Work consumes the
 * full ones in order and gives them back. The queues are shared under m_mutex, and one condition
 * variable serves all waits. m_current is touched without the lock, so Put, Finish, Close and Stop
 * must not run at the same time.
 */
#include "base/BlockPipeline.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace kr7314 {

namespace {

// Nothing crosses the thread's border: a job that throws failed.
template <typename Job, typename... Args>
bool Succeeds(const Job& job, Args&&... args) {
  // An exception leaving the worker's function would end the program; an empty job counts as
  // failed too.
  try {
    return job && job(std::forward<Args>(args)...);
  } catch (...) {
    return false;
  }
}

}  // namespace

BlockPipeline::BlockPipeline(std::size_t blockBytes, std::size_t blocks)
    : m_blockBytes(std::max<std::size_t>(blockBytes, 1)) {
  if (blocks == 0) return;
  try {
    m_current.reserve(m_blockBytes);
    // m_current is one of the blocks: of 4, three go to m_free.
    m_free.resize(std::max<std::size_t>(blocks, 2) - 1);
    for (std::string& block : m_free) block.reserve(m_blockBytes);
    m_worker = std::thread([this] { Work(); });
  } catch (const std::exception&) {
    // No thread (or no blocks): the producer's thread consumes.
    m_free.clear();
  }
}

BlockPipeline::~BlockPipeline() {
  {
    std::lock_guard lock(m_mutex);
    // The worker leaves before it looks at the queue again, so waiting blocks and an unstarted
    // last job are dropped.
    m_stopping = true;
  }
  m_changed.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

void BlockPipeline::Work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stopping || !m_full.empty() || m_last; });
    if (m_stopping) return;
    // Set before the lock is released, so that Finish and Stop do not take an empty m_full for an
    // idle worker.
    m_working = true;
    if (!m_full.empty()) {
      std::string block = std::move(m_full.front());
      m_full.pop_front();
      lock.unlock();
      const bool consumed = Succeeds(m_consumer, std::string_view(block));
      block.clear();
      lock.lock();
      m_free.push_back(std::move(block));
      if (!consumed) {
        m_failed = true;
        DropWaiting();
      }
    } else {
      // Every block of the stream is consumed: its end.
      const LastJob last = std::exchange(m_last, nullptr);
      lock.unlock();
      const bool succeeded = Succeeds(last);
      lock.lock();
      m_lastSucceeded = succeeded;
      m_closed = true;
    }
    m_working = false;
    m_changed.notify_all();
  }
}

void BlockPipeline::DropWaiting() {
  for (std::string& block : m_full) {
    block.clear();
    m_free.push_back(std::move(block));
  }
  m_full.clear();
  // A stream that ends in a refusal or a stop has no last job to run.
  if (m_last) {
    m_last = nullptr;
    m_closed = true;
  }
}

bool BlockPipeline::Submit() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_failed || !m_free.empty(); });
  if (m_failed) {
    m_current.clear();
    return false;
  }
  m_full.push_back(std::move(m_current));
  m_current = std::move(m_free.back());
  m_free.pop_back();
  lock.unlock();
  m_changed.notify_all();
  return true;
}

void BlockPipeline::Start(Consumer consumer) {
  // The worker calls m_consumer without the lock, so it must be idle before the consumer is
  // replaced.
  Stop();
  m_consumer = std::move(consumer);
}

bool BlockPipeline::Put(std::string_view bytes) {
  if (!m_consumer || m_closing) return false;
  if (!Threaded()) {
    if (m_failed) return false;
    if (!bytes.empty() && !Succeeds(m_consumer, bytes)) m_failed = true;
    return !m_failed;
  }
  {
    std::lock_guard lock(m_mutex);
    if (m_failed) return false;
  }
  while (!bytes.empty()) {
    // With blocks of 4 bytes and 3 already in m_current, 6 new bytes go as 1, then 4, and the last
    // 1 stays behind for a later Put, Finish or Close.
    const std::size_t take = std::min(bytes.size(), m_blockBytes - m_current.size());
    m_current.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (m_current.size() == m_blockBytes && !Submit()) return false;
  }
  return true;
}

bool BlockPipeline::Finish() {
  if (!Threaded()) return !m_failed;
  if (!m_current.empty() && !m_closing && !Submit()) return false;
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_full.empty() && !m_working; });
  return !m_failed;
}

void BlockPipeline::Close(LastJob last) {
  if (m_closing) return;
  m_closing = true;
  if (!m_consumer || !Threaded()) {
    // On this thread, at once: there is nothing ahead of it.
    const bool succeeded = !m_failed && Succeeds(last);
    std::lock_guard lock(m_mutex);
    m_lastSucceeded = succeeded;
    m_closed = true;
    return;
  }
  const bool handedOver = m_current.empty() || Submit();
  {
    std::lock_guard lock(m_mutex);
    // A block may be refused after Submit returned; DropWaiting then found no m_last to give up,
    // so the stream is closed here.
    if (!handedOver || m_failed) {
      m_closed = true;
    } else {
      m_last = last ? std::move(last) : LastJob([] { return true; });
    }
  }
  m_changed.notify_all();
}

bool BlockPipeline::Closed() {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

bool BlockPipeline::WaitClosed() {
  std::unique_lock lock(m_mutex);
  // Without a Close the wait ends at once and the answer is false.
  m_changed.wait(lock, [this] { return m_closed || !m_closing; });
  return m_closed && m_lastSucceeded && !m_failed;
}

void BlockPipeline::Stop() {
  m_current.clear();
  {
    std::unique_lock lock(m_mutex);
    // Emptying the queue first leaves the worker at most the job under way; the flags are reset
    // after it, since it may still set them.
    DropWaiting();
    m_changed.wait(lock, [this] { return !m_working; });
    m_failed = false;
    m_closing = false;
    m_closed = false;
    m_lastSucceeded = false;
  }
  m_consumer = nullptr;
}

}  // namespace kr7314
