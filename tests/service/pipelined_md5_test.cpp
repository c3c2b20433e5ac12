#include "base/PipelinedMd5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CardFixture.h"

namespace kr7314 {

namespace {

using testing_support::Md5Of;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return bytes;
}

TEST(PipelinedMd5, DigestOfEverySizeAndPieceSizeIsTheOneShotDigest) {
  constexpr std::size_t kBlock = PipelinedMd5::kBlockBytes;
  const std::size_t sizes[] = {0, 1, kBlock - 1, kBlock, kBlock + 1, PipelinedMd5::kBlocks * kBlock * 3 + 7};
  const std::size_t pieces[] = {1 << 14, 1000, kBlock, 3 * kBlock + 5};
  PipelinedMd5 md5;  // one instance serves every digest in turn
  for (const std::size_t size : sizes) {
    const std::string bytes = Pattern(size);
    for (const std::size_t piece : pieces) {
      SCOPED_TRACE(testing::Message() << size << " bytes in pieces of " << piece);
      md5.Reset();
      for (std::size_t at = 0; at < size; at += piece) md5.Update(std::string_view(bytes).substr(at, piece));
      EXPECT_EQ(md5.Finish(), Md5Of(bytes));
    }
  }
}

TEST(PipelinedMd5, ResetForgetsWhatWasHandedOverAndFinishEndsADigest) {
  PipelinedMd5 md5;
  md5.Update(Pattern(5 * PipelinedMd5::kBlockBytes));  // still hashing when dropped
  md5.Reset();
  md5.Update("abc");
  EXPECT_EQ(md5.Finish(), Md5Of("abc"));
  EXPECT_EQ(md5.Finish(), std::nullopt) << "a finished digest gives nothing until reset";
  md5.Reset();
  EXPECT_EQ(md5.Finish(), Md5Of(""));
}

TEST(PipelinedMd5, DestroyedWhileHashingEndsPromptly) {
  // Holds more than its blocks: the caller had to wait for the worker.
  auto md5 = std::make_unique<PipelinedMd5>();
  md5->Update(Pattern(3 * PipelinedMd5::kBlocks * PipelinedMd5::kBlockBytes));
  md5.reset();  // joins its thread; a hang fails the suite's time limit
  SUCCEED();
}

}  // namespace

}  // namespace kr7314
