#pragma once
// An MD5 digest computed on a thread of its own, so that hashing a download
// overlaps receiving and writing it. The bytes handed over go through a few
// fixed blocks (BlockPipeline): memory does not grow with what is hashed,
// and a caller that outruns the hashing waits for a free block. Without a
// thread (it could not be started) everything is hashed on the caller's
// thread.
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/BlockPipeline.h"
#include "base/Md5.h"

namespace kr7314 {

class PipelinedMd5 {
 public:
  PipelinedMd5();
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
  Md5 m_md5;                 // the pipeline's while a digest's blocks are out, else the caller's
  bool m_streaming = false;  // bytes went into the pipeline since the last Reset
  BlockPipeline m_blocks;    // last: its thread goes first, while m_md5 still exists
};

}  // namespace kr7314
