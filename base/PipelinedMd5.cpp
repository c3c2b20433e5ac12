/*
 * Feeds the bytes of a digest through a block pipeline into m_md5, starting the pipeline at the
 * first Update after a Reset or Finish.
 */
#include "base/PipelinedMd5.h"

namespace kr7314 {

PipelinedMd5::PipelinedMd5() : m_blocks(kBlockBytes, kBlocks) {}

void PipelinedMd5::Reset() {
  // Dropped unhashed: the digest starts again anyway.
  m_blocks.Stop();
  m_streaming = false;
  m_md5.Reset();
}

void PipelinedMd5::Update(std::string_view bytes) {
  if (!m_streaming) {
    m_blocks.Start([this](std::string_view block) {
      m_md5.Update(block);
      return true;
    });
    m_streaming = true;
  }
  (void)m_blocks.Put(bytes);  // hashing refuses nothing
}

std::optional<Md5Digest> PipelinedMd5::Finish() {
  if (m_streaming) {
    (void)m_blocks.Finish();
    // The pipeline is stopped before m_md5 is read on the caller's thread.
    m_blocks.Stop();
    m_streaming = false;
  }
  return m_md5.Finish();
}

}  // namespace kr7314
