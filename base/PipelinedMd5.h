#pragma once
// An MD5 digest computed on a thread of its own, so that hashing a download
// overlaps receiving and writing it. The bytes handed over are copied into a
// few fixed blocks: memory does not grow with what is hashed, and a caller
// that outruns the hashing waits for a free block. Without a thread (it
// could not be started) everything is hashed on the caller's thread.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/Md5.h"

namespace kr7314 {

class PipelinedMd5 {
 public:
  PipelinedMd5();
  ~PipelinedMd5();
  PipelinedMd5(const PipelinedMd5&) = delete;
  PipelinedMd5& operator=(const PipelinedMd5&) = delete;

  // Starts a new digest; whatever was handed over before is forgotten.
  void Reset();
  void Update(std::string_view bytes);
  // The digest of everything since the last Reset, once it is all hashed;
  // nothing when hashing failed. The next digest needs a Reset.
  std::optional<Md5Digest> Finish();

  static constexpr std::size_t kBlockBytes = 512 * 1024;
  static constexpr std::size_t kBlocks = 4;

 private:
  void Submit();
  void WaitUntilIdle(std::unique_lock<std::mutex>& lock);
  void Work();

  Md5 m_md5;              // the worker's while blocks are out, else the caller's
  std::string m_current;  // the block being filled by the caller
  bool m_submitted = false;  // a block went to the worker since the last Reset

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::string> m_full;   // waiting to be hashed
  std::vector<std::string> m_free;  // empty blocks
  bool m_working = false;           // the worker is hashing a block
  bool m_stopping = false;
  std::thread m_worker;  // last: starts once everything above exists
};

}  // namespace kr7314
