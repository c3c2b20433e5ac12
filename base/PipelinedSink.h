#pragma once
// The card's writes of a run on a thread of their own (see BlockPipeline):
// four fixed blocks of 1 MiB between the transfer and the card writer, so
// that the transfer waits for the card only when they are all full, and a
// file's commit (its flush and rename) runs behind its last bytes while the
// next file's request goes out.
#include <cstddef>

#include "base/BlockPipeline.h"

namespace kr7314 {

class PipelinedSink : public BlockPipeline {
 public:
  using Sink = Consumer;

  static constexpr std::size_t kBlockBytes = 1024 * 1024;
  static constexpr std::size_t kBlocks = 4;

  explicit PipelinedSink(std::size_t blockBytes = kBlockBytes, std::size_t blocks = kBlocks)
      : BlockPipeline(blockBytes, blocks) {}
};

}  // namespace kr7314
