#pragma once
// One file answer of the service, taken as it arrives: the two-byte mark
// first, then the file's bytes straight into a temporary file on the card
// with their MD5, so that memory does not grow with the file. The file
// replaces the card's copy only when the caller commits it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/PipelinedMd5.h"
#include "platform/CardFiles.h"
#include "service/CardPath.h"
#include "service/FileList.h"

namespace kr7314 {

class FileAnswerReceiver {
 public:
  // Why a piece was refused; the transfer is then to stop.
  enum class Stop {
    None,
    NotAFile,      // the answer does not start with the mark
    FolderFailed,  // a folder on the way could not be created
    FileFailed,    // the file could not be created or written
    // More file bytes than the list's size came, or the answer announced a
    // length other than the mark and that size: nothing beyond the size is
    // ever written.
    WrongSize,
  };

  // The file's bytes are hashed by `md5`, which this receiver resets. The
  // list says the file has `listedBytes`.
  FileAnswerReceiver(const CardPath& path, std::uint64_t listedBytes, PipelinedMd5& md5);
  ~FileAnswerReceiver();
  FileAnswerReceiver(const FileAnswerReceiver&) = delete;
  FileAnswerReceiver& operator=(const FileAnswerReceiver&) = delete;

  // The session's body sink: false stops the transfer (see StopReason).
  // `announced` is the answer's announced length, if any.
  bool Take(std::string_view piece, std::optional<std::uint64_t> announced = std::nullopt);

  Stop StopReason() const { return m_stop; }
  std::uint64_t AnswerBytes() const { return m_answerBytes; }
  bool StartsWithMark() const;
  // The answer's first bytes (up to 16), to show what came instead of a file.
  std::string_view Head() const { return m_head; }
  std::uint64_t FileBytes() const { return m_fileBytes; }
  std::uint64_t ListedBytes() const { return m_listedBytes; }
  // After WrongSize: the length the answer announced, or nothing when it
  // came longer than it may be.
  std::optional<std::uint64_t> RefusedAnnouncement() const { return m_refusedAnnouncement; }
  // The MD5 of the file's bytes; nothing when it could not be computed.
  std::optional<Md5Digest> FileDigest();

  // What failed on the card: after FolderFailed or FileFailed, or after a
  // Commit that did not give Ok.
  const CardWriteError& CardError() const { return m_cardError; }

  // Puts the file in place of the card's copy.
  CardWriteResult Commit();
  // Forgets the file; the card keeps its copy.
  void Discard() { m_writer.Abort(); }

 private:
  bool TakeFileBytes(std::string_view bytes);

  const CardPath& m_path;
  const std::uint64_t m_listedBytes;
  std::optional<std::uint64_t> m_refusedAnnouncement;
  std::string m_mark;  // the answer's first bytes, up to the mark's length
  std::string m_head;
  std::uint64_t m_answerBytes = 0;
  std::uint64_t m_fileBytes = 0;
  Stop m_stop = Stop::None;
  CardWriteError m_cardError;
  CardFileWriter m_writer;
  PipelinedMd5& m_md5;
};

}  // namespace kr7314
