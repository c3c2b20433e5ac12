/*
 * Hashes a stream on a worker thread that is fed in blocks. Update fills m_current, and Submit
 * swaps it for an empty block; Work hashes the blocks of m_full in order and returns them to
 * m_free. m_mutex guards both lists, m_working and m_stopping, but not m_md5: the caller may touch
 * that only after WaitUntilIdle or while nothing was submitted.
 */
#include "base/PipelinedMd5.h"

#include <algorithm>
#include <system_error>

namespace kr7314 {

PipelinedMd5::PipelinedMd5() {
  try {
    m_current.reserve(kBlockBytes);
    // m_current is the remaining block, so at most 4 x 512 KiB = 2 MiB are in use.
    m_free.resize(kBlocks - 1);
    for (std::string& block : m_free) block.reserve(kBlockBytes);
    m_worker = std::thread([this] { Work(); });
  } catch (const std::exception&) {
    // No thread (or no blocks): the caller's thread hashes.
    m_free.clear();
  }
}

PipelinedMd5::~PipelinedMd5() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

void PipelinedMd5::Work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stopping || !m_full.empty(); });
    // Stopping comes before waiting blocks: the destructor abandons what is still unhashed.
    if (m_stopping) return;
    std::string block = std::move(m_full.front());
    m_full.pop_front();
    m_working = true;
    // Hashing without the lock lets the caller submit meanwhile; m_working stands for the block
    // that is in neither list.
    lock.unlock();
    m_md5.Update(block);
    block.clear();
    lock.lock();
    m_working = false;
    m_free.push_back(std::move(block));
    m_changed.notify_all();
  }
}

void PipelinedMd5::Submit() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_free.empty(); });
  m_full.push_back(std::move(m_current));
  m_current = std::move(m_free.back());
  m_free.pop_back();
  m_submitted = true;
  lock.unlock();
  m_changed.notify_all();
}

void PipelinedMd5::WaitUntilIdle(std::unique_lock<std::mutex>& lock) {
  m_changed.wait(lock, [this] { return m_full.empty() && !m_working; });
}

void PipelinedMd5::Reset() {
  if (m_submitted) {
    std::unique_lock lock(m_mutex);
    // Dropped unhashed: the digest starts again anyway.
    for (std::string& block : m_full) {
      block.clear();
      m_free.push_back(std::move(block));
    }
    m_full.clear();
    // A block already being hashed cannot be called back; m_md5 may restart only after the worker
    // is done with it.
    WaitUntilIdle(lock);
  }
  m_current.clear();
  m_submitted = false;
  m_md5.Reset();
}

void PipelinedMd5::Update(std::string_view bytes) {
  if (!m_worker.joinable()) {
    m_md5.Update(bytes);
    return;
  }
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kBlockBytes - m_current.size());
    m_current.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (m_current.size() == kBlockBytes) Submit();
  }
}

std::optional<Md5Digest> PipelinedMd5::Finish() {
  if (m_submitted) {
    // The partly filled last block takes the same queue, which keeps it behind the earlier ones.
    if (!m_current.empty()) Submit();
    std::unique_lock lock(m_mutex);
    WaitUntilIdle(lock);
  } else {
    m_md5.Update(m_current);  // a small file: no hand-over needed
  }
  m_current.clear();
  m_submitted = false;
  return m_md5.Finish();
}

}  // namespace kr7314
