/*
 * Hands bytes from one producer thread to a sink running on a worker thread. Fixed blocks
 * circulate from m_current through m_full to the worker and back to m_free. Start sets the sink,
 * Put and Finish feed it, and Stop empties the queue before another sink is set. m_mutex guards
 * the queues and flags the threads share, while m_current belongs to the producer.
 */
#include "base/PipelinedSink.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace kr7314 {

PipelinedSink::PipelinedSink(std::size_t blockBytes, std::size_t blocks) : m_blockBytes(std::max<std::size_t>(blockBytes, 1)) {
  try {
    m_current.reserve(m_blockBytes);
    // m_current counts as one block, so four blocks put three here; Submit needs at least one to
    // swap in.
    m_free.resize(std::max<std::size_t>(blocks, 2) - 1);
    for (std::string& block : m_free) block.reserve(m_blockBytes);
    m_worker = std::thread([this] { Work(); });
  } catch (const std::exception&) {
    // No thread (or no blocks): the producer's thread writes.
    m_free.clear();
  }
}

PipelinedSink::~PipelinedSink() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

void PipelinedSink::Work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stopping || !m_full.empty(); });
    if (m_stopping) return;
    std::string block = std::move(m_full.front());
    m_full.pop_front();
    m_working = true;
    lock.unlock();
    bool written = false;
    try {
      written = m_sink && m_sink(block);
    } catch (...) {
      written = false;  // nothing crosses the thread's border
    }
    block.clear();
    lock.lock();
    m_working = false;
    m_free.push_back(std::move(block));
    if (!written) {
      m_failed = true;
      // Blocks behind a failed one must not reach the sink, as they would follow a gap.
      DropWaiting();
    }
    m_changed.notify_all();
  }
}

void PipelinedSink::DropWaiting() {
  for (std::string& block : m_full) {
    block.clear();
    m_free.push_back(std::move(block));
  }
  m_full.clear();
}

bool PipelinedSink::Submit() {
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

void PipelinedSink::Start(Sink sink) {
  Stop();
  m_sink = std::move(sink);
}

bool PipelinedSink::Put(std::string_view bytes) {
  if (!m_sink) return false;
  if (!m_worker.joinable()) {
    // Without a worker only this thread touches m_failed, so no lock is taken.
    if (m_failed) return false;
    if (!bytes.empty() && !m_sink(bytes)) m_failed = true;
    return !m_failed;
  }
  {
    std::lock_guard lock(m_mutex);
    if (m_failed) return false;
  }
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), m_blockBytes - m_current.size());
    m_current.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (m_current.size() == m_blockBytes && !Submit()) return false;
  }
  return true;
}

bool PipelinedSink::Finish() {
  if (!m_worker.joinable()) return !m_failed;
  if (!m_current.empty() && !Submit()) return false;
  std::unique_lock lock(m_mutex);
  // An empty m_full is not enough: the last block leaves it before the sink has written it.
  m_changed.wait(lock, [this] { return m_full.empty() && !m_working; });
  return !m_failed;
}

void PipelinedSink::Stop() {
  m_current.clear();
  {
    std::unique_lock lock(m_mutex);
    DropWaiting();
    // The worker calls m_sink without the lock, so it must be idle before the sink is cleared.
    m_changed.wait(lock, [this] { return !m_working; });
    m_failed = false;
  }
  m_sink = nullptr;
}

}  // namespace kr7314
