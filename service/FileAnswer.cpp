#include "service/FileAnswer.h"

#include <algorithm>
#include <utility>

#include "service/ServiceProtocol.h"

namespace kr7314 {

FileAnswerReceiver::FileAnswerReceiver(const CardPath& path, std::uint64_t listedBytes, PipelinedMd5& md5,
                                       PipelinedSink& writes, std::string identity)
    : m_path(path), m_listedBytes(listedBytes), m_identity(std::move(identity)), m_md5(md5), m_writes(writes) {
  m_md5.Reset();
}

// What was not yet written goes with the file, which the writer then removes.
FileAnswerReceiver::~FileAnswerReceiver() { StopWrites(); }

void FileAnswerReceiver::StopWrites() {
  if (!m_writing) return;
  m_writes.Stop();
  m_writing = false;
}

void FileAnswerReceiver::Settle() {
  if (!m_writing || m_writes.Finish()) return;
  StopWrites();
  m_cardError = m_writer.LastError();
  if (m_stop == Stop::None) m_stop = Stop::FileFailed;
}

void FileAnswerReceiver::Discard() {
  StopWrites();
  m_writer.Abort();
}

void FileAnswerReceiver::KeepPart() {
  // Only what reached the card is kept; a writer a write failed in keeps nothing.
  if (m_writing) (void)m_writes.Finish();
  StopWrites();
  m_writer.Keep();
}

bool FileAnswerReceiver::StartsWithMark() const { return m_mark == protocol::kFileAnswerMark; }

bool FileAnswerReceiver::ContinuePartial(CardFileWriter partial) {
  const std::uint64_t bytes = partial.Written();
  if (!partial.IsOpen() || m_answerBytes != 0 || bytes == 0 || bytes >= m_listedBytes) return false;
  m_md5.Reset();
  // Read once, here: the answer's rest is hashed on from where these end.
  if (!partial.ReadBack([this](std::string_view piece) {
        m_md5.Update(piece);
        return true;
      })) {
    m_md5.Reset();
    return false;
  }
  m_writer = std::move(partial);
  m_mark = protocol::kFileAnswerMark;
  m_head = m_mark;
  m_answerBytes = m_mark.size() + bytes;
  m_fileBytes = bytes;
  return true;
}

void FileAnswerReceiver::StartTry(std::optional<std::uint64_t> from) {
  m_tryFrom = from;
  m_tryStarted = false;
  if (m_stop == Stop::WrongRange) m_stop = Stop::None;  // this try starts the answer again
}

std::optional<std::uint64_t> FileAnswerReceiver::ContinueFrom() const {
  if (m_stop != Stop::None || !StartsWithMark() || m_fileBytes == 0 || m_fileBytes >= m_listedBytes ||
      !m_writer.IsOpen())
    return std::nullopt;
  return m_answerBytes;
}

bool FileAnswerReceiver::StartAgain() {
  StopWrites();  // the bytes still on the way are emptied out anyway
  if (m_writer.IsOpen() && !m_writer.Restart()) {
    m_cardError = m_writer.LastError();
    m_stop = Stop::FileFailed;
    return false;
  }
  m_md5.Reset();
  m_mark.clear();
  m_head.clear();
  m_answerBytes = 0;
  m_fileBytes = 0;
  m_refusedAnnouncement.reset();
  return true;
}

bool FileAnswerReceiver::StartAnswer(const FileAnswerHead& head) {
  const std::size_t markSize = protocol::kFileAnswerMark.size();
  const std::uint64_t fileAnswer = markSize + m_listedBytes;
  constexpr long kPartialContent = 206;
  if (m_tryFrom && head.status == kPartialContent) {
    // The rest of this very answer, to its end, or the file starts again.
    const std::optional<ContentRange>& range = head.range;
    if (*m_tryFrom != m_answerBytes || !range || range->first != *m_tryFrom || range->total != fileAnswer ||
        range->last + 1 != fileAnswer) {
      m_stop = Stop::WrongRange;
      return false;
    }
    if (head.announced && *head.announced != fileAnswer - *m_tryFrom) {
      m_refusedAnnouncement = head.announced;
      m_stop = Stop::WrongSize;
      return false;
    }
    return true;
  }
  // The whole answer (the service ignored the range): the file starts again.
  if (m_answerBytes > 0 && !StartAgain()) return false;
  m_wholeAnnounced = head.announced;  // checked once its start is known to be a file's
  return true;
}

bool FileAnswerReceiver::Take(std::string_view piece, const FileAnswerHead& answer) {
  if (!m_tryStarted) {
    m_tryStarted = true;
    if (!StartAnswer(answer)) return false;
  }
  constexpr std::size_t kHeadBytes = 16;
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
  if (const auto announced = std::exchange(m_wholeAnnounced, std::nullopt);
      announced && *announced > markSize && *announced != markSize + m_listedBytes) {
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
    const CardWriteResult opened = folders == CardWriteResult::Ok
                                       ? m_writer.Open(m_path.folders, m_path.fileName, m_identity)
                                       : folders;
    if (opened != CardWriteResult::Ok) {
      if (folders == CardWriteResult::Ok) m_cardError = m_writer.LastError();
      m_stop = folders == CardWriteResult::FolderFailed ? Stop::FolderFailed : Stop::FileFailed;
      return false;
    }
  }
  if (!m_writing) {
    m_writes.Start([this](std::string_view block) { return m_writer.Append(block); });
    m_writing = true;
  }
  if (!m_writes.Put(bytes)) {
    StopWrites();
    m_cardError = m_writer.LastError();
    m_stop = Stop::FileFailed;
    return false;
  }
  m_fileBytes += bytes.size();
  m_md5.Update(bytes);
  return true;
}

void FileAnswerReceiver::BeginCommit() {
  m_commitResult.reset();
  if (!m_writing) {
    // Nothing went to the writer thread: nothing to wait behind.
    m_commitResult = m_writer.Commit();
    return;
  }
  m_writes.Close([this] {
    m_commitResult = m_writer.Commit();
    return *m_commitResult == CardWriteResult::Ok;
  });
}

bool FileAnswerReceiver::CommitOver() { return !m_writing || m_writes.Closed(); }

CardWriteResult FileAnswerReceiver::EndCommit() {
  if (m_writing) (void)m_writes.WaitClosed();
  StopWrites();
  // A block that failed left the writer spoiled and the commit unrun: the
  // writer's commit says so, and removes the file.
  const CardWriteResult result = m_commitResult ? *m_commitResult : m_writer.Commit();
  m_commitResult.reset();
  if (result != CardWriteResult::Ok) m_cardError = m_writer.LastError();
  return result;
}

std::optional<Md5Digest> FileAnswerReceiver::FileDigest() { return m_md5.Finish(); }

}  // namespace kr7314
