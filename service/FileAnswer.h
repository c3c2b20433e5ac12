#pragma once
// One file answer of the service, taken as it arrives: the two-byte mark
// first, then the file's bytes straight into a temporary file on the card
// with their MD5, so that memory does not grow with the file. The file
// replaces the card's copy only when the caller commits it. An answer cut
// short goes on in the answer of a later try that asks for the rest. The
// bytes reach the card through the run's writer thread (`writes`), so that
// the transfer does not wait for each write; a write that fails stops the
// transfer at the next piece. The commit may run on that thread too, behind
// the file's last bytes, while the caller goes on with the next request.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/PipelinedMd5.h"
#include "base/PipelinedSink.h"
#include "net/HttpSession.h"
#include "platform/CardFiles.h"
#include "service/CardPath.h"
#include "service/FileList.h"

namespace kr7314 {

// The answer of one try, as its headers tell it.
struct FileAnswerHead {
  long status = 0;
  std::optional<std::uint64_t> announced;  // Content-Length
  std::optional<ContentRange> range;       // Content-Range
};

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
    // The answer to a request for the rest is not the rest of this file
    // (its Content-Range): the file is to start again without a range.
    WrongRange,
  };

  // The file's bytes are hashed by `md5`, which this receiver resets. The
  // list says the file has `listedBytes`; `identity` names the entry in the
  // temporary file's name (CardFileWriter::Open). The file's bytes go to the
  // card through `writes`, which this receiver starts and stops.
  FileAnswerReceiver(const CardPath& path, std::uint64_t listedBytes, PipelinedMd5& md5, PipelinedSink& writes,
                     std::string identity = {});
  ~FileAnswerReceiver();
  FileAnswerReceiver(const FileAnswerReceiver&) = delete;
  FileAnswerReceiver& operator=(const FileAnswerReceiver&) = delete;

  // Takes up the part an interrupted run left in `partial` (an open
  // writer): its bytes are hashed once and the answer goes on after them.
  // False when they could not be read (the writer is then dropped).
  bool ContinuePartial(CardFileWriter partial);

  // A new try of the request begins: its answer is the rest after
  // `from` answer bytes when set, else the whole answer again.
  void StartTry(std::optional<std::uint64_t> from);
  // Where a try may ask the answer to go on (the answer bytes so far), or
  // nothing when the next try must ask for all of it.
  std::optional<std::uint64_t> ContinueFrom() const;

  // The session's body sink: false stops the transfer (see StopReason).
  // `head` is what the answer's headers said. An answer to a request for the
  // rest is appended when it is 206 with this file's rest; any other status
  // starts the answer (and the file) again.
  bool Take(std::string_view piece, const FileAnswerHead& head = FileAnswerHead());

  // Waits until every byte taken has reached the card; a write that failed
  // on the way becomes FileFailed. To be called once the transfer is over.
  void Settle();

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

  // What failed on the card: after FolderFailed or FileFailed, or after an
  // EndCommit that did not give Ok.
  const CardWriteError& CardError() const { return m_cardError; }

  // Puts the file in place of the card's copy, in two halves: BeginCommit
  // queues the commit (the writer's: flush and rename) behind the file's
  // last bytes on the writer thread and returns at once; CommitOver tells,
  // without waiting, whether it is done; EndCommit waits for it and gives
  // its result (WriteFailed, the file removed, when one of the last bytes
  // did not reach the card). The writer thread is the receiver's until
  // EndCommit: nothing else may start a stream on it, and the receiver must
  // live until then.
  void BeginCommit();
  bool CommitOver();
  CardWriteResult EndCommit();
  // Forgets the file; the card keeps its copy.
  void Discard();
  // Leaves the file's bytes so far on the card for the next run.
  void KeepPart();

 private:
  bool TakeFileBytes(std::string_view bytes);
  bool StartAnswer(const FileAnswerHead& head);
  bool StartAgain();
  // The writer thread lets the writer go: it is the caller's again.
  void StopWrites();

  const CardPath& m_path;
  const std::uint64_t m_listedBytes;
  const std::string m_identity;
  std::optional<std::uint64_t> m_refusedAnnouncement;
  std::string m_mark;  // the answer's first bytes, up to the mark's length
  std::string m_head;
  std::uint64_t m_answerBytes = 0;
  std::uint64_t m_fileBytes = 0;
  Stop m_stop = Stop::None;
  std::optional<std::uint64_t> m_wholeAnnounced;  // the length a whole answer announced, until checked
  std::optional<std::uint64_t> m_tryFrom;         // the try under way asked for the rest after this
  bool m_tryStarted = false;                      // its first piece came
  CardWriteError m_cardError;
  CardFileWriter m_writer;  // the writer thread's while m_writing, else this receiver's
  PipelinedMd5& m_md5;
  PipelinedSink& m_writes;
  bool m_writing = false;  // a stream into m_writer is started
  // What the commit gave, once it ran (on the writer thread while queued).
  std::optional<CardWriteResult> m_commitResult;
};

}  // namespace kr7314
