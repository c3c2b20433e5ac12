#include "service/FileAnswer.h"

#include <algorithm>

#include "service/ServiceProtocol.h"

namespace kr7314 {

FileAnswerReceiver::FileAnswerReceiver(const CardPath& path, std::uint64_t listedBytes, PipelinedMd5& md5)
    : m_path(path), m_listedBytes(listedBytes), m_md5(md5) {
  m_md5.Reset();
}

FileAnswerReceiver::~FileAnswerReceiver() = default;

bool FileAnswerReceiver::StartsWithMark() const { return m_mark == protocol::kFileAnswerMark; }

bool FileAnswerReceiver::Take(std::string_view piece, std::optional<std::uint64_t> announced) {
  constexpr std::size_t kHeadBytes = 16;
  const bool first = m_answerBytes == 0;
  if (m_head.size() < kHeadBytes) m_head.append(piece.substr(0, kHeadBytes - m_head.size()));
  m_answerBytes += piece.size();
  const std::size_t markSize = protocol::kFileAnswerMark.size();
  const std::size_t head = std::min(markSize - m_mark.size(), piece.size());
  m_mark.append(piece.substr(0, head));
  piece.remove_prefix(head);
  // An answer too short to be a file says so by its length, not its start:
  // only once more than the mark has come is a wrong start plain.
  if (m_answerBytes > markSize && !StartsWithMark()) {
    m_stop = Stop::NotAFile;
    return false;
  }
  // A file answer is the mark and the listed bytes, no more: an answer that
  // announces another length ends before its body reaches the card (one
  // announced shorter than a mark is told by its length, once it is in), and
  // one that brings more ends before the excess is written.
  const std::uint64_t fileAnswer = markSize + m_listedBytes;
  if (first && announced && *announced > markSize && *announced != fileAnswer) {
    m_refusedAnnouncement = announced;
    m_stop = Stop::WrongSize;
    return false;
  }
  if (piece.size() > m_listedBytes - m_fileBytes) {
    m_stop = Stop::WrongSize;
    return false;
  }
  return piece.empty() || TakeFileBytes(piece);
}

bool FileAnswerReceiver::TakeFileBytes(std::string_view bytes) {
  if (!m_writer.IsOpen()) {
    // The file's folders and its temporary file come with its first byte.
    const CardWriteResult folders = EnsureCardFolders(m_path.folders, m_cardError);
    const CardWriteResult opened =
        folders == CardWriteResult::Ok ? m_writer.Open(m_path.folders, m_path.fileName) : folders;
    if (opened != CardWriteResult::Ok) {
      if (folders == CardWriteResult::Ok) m_cardError = m_writer.LastError();
      m_stop = folders == CardWriteResult::FolderFailed ? Stop::FolderFailed : Stop::FileFailed;
      return false;
    }
  }
  if (!m_writer.Append(bytes)) {
    m_cardError = m_writer.LastError();
    m_stop = Stop::FileFailed;
    return false;
  }
  m_fileBytes += bytes.size();
  m_md5.Update(bytes);
  return true;
}

CardWriteResult FileAnswerReceiver::Commit() {
  const CardWriteResult result = m_writer.Commit();
  if (result != CardWriteResult::Ok) m_cardError = m_writer.LastError();
  return result;
}

std::optional<Md5Digest> FileAnswerReceiver::FileDigest() { return m_md5.Finish(); }

}  // namespace kr7314
