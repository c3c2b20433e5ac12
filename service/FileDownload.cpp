#include "service/FileDownload.h"

#include <span>
#include <utility>

#include "base/Md5.h"
#include "base/MessageIds.h"
#include "base/Text.h"
#include "net/TransferRetry.h"
#include "service/FailureDetails.h"
#include "service/FileAnswer.h"
#include "service/ServiceProtocol.h"

namespace kr7314 {

std::string PartIdentity(const FileEntry& entry) {
  Md5 md5;
  const unsigned char size[4] = {static_cast<unsigned char>(entry.size), static_cast<unsigned char>(entry.size >> 8),
                                 static_cast<unsigned char>(entry.size >> 16),
                                 static_cast<unsigned char>(entry.size >> 24)};
  const auto bytes = [&](const auto& field) {
    md5.Update(std::string_view(reinterpret_cast<const char*>(field.data()), field.size()));
  };
  bytes(std::span<const unsigned char>(size));
  bytes(entry.tag);
  bytes(std::span<const std::uint8_t>(&entry.manifestFlag, 1));
  bytes(entry.digest);
  const std::optional<Md5Digest> digest = md5.Finish();
  if (!digest) return {};
  // Half the digest tells versions of one file apart well enough.
  std::string hex;
  for (std::size_t i = 0; i < 8; ++i) {
    hex += "0123456789abcdef"[(*digest)[i] >> 4];
    hex += "0123456789abcdef"[(*digest)[i] & 0x0F];
  }
  return hex;
}

void SayCannotCreate(RunContext& run, int number, FailureDetail detail) {
  run.Say(text::Format(run.Texts().GetMsg(msg::kCannotCreateFile), {number}), std::move(detail));
}

FileCommit::FileCommit() = default;

FileCommit::FileCommit(std::unique_ptr<FileAnswerReceiver> received, FileEntry& entry, const Md5Digest& digest,
                       int index)
    : m_received(std::move(received)), m_entry(&entry), m_digest(digest), m_index(index) {}

// Unconcluded (a run that ended by a fault): the file still goes into place,
// as it would have, only untold.
FileCommit::~FileCommit() {
  if (m_received && !m_committed) (void)m_received->EndCommit();
}

FileCommit::FileCommit(FileCommit&& other) noexcept = default;

FileCommit& FileCommit::operator=(FileCommit&& other) noexcept {
  if (this != &other) {
    if (m_received && !m_committed) (void)m_received->EndCommit();
    m_received = std::move(other.m_received);
    m_committed = std::exchange(other.m_committed, std::nullopt);
    m_entry = other.m_entry;
    m_digest = other.m_digest;
    m_index = other.m_index;
    m_outcome = other.m_outcome;
  }
  return *this;
}

bool FileCommit::ConcludeIfOver(RunContext& run, UpdateResult& result) {
  if (!m_received) return m_outcome == DownloadOutcome::Done;
  if (!m_committed) {
    if (!m_received->CommitOver()) return false;
    m_committed = m_received->EndCommit();  // over: no wait
  }
  if (*m_committed != CardWriteResult::Ok) return false;
  return Conclude(run, result) == DownloadOutcome::Done;
}

DownloadOutcome FileCommit::Conclude(RunContext& run, UpdateResult& result) {
  if (!m_received) return m_outcome;
  const CardWriteResult committed = m_committed ? *m_committed : m_received->EndCommit();
  const std::unique_ptr<FileAnswerReceiver> received = std::move(m_received);
  m_committed.reset();
  if (committed != CardWriteResult::Ok) {
    SayCannotCreate(run, m_index + 1, CardFailure(received->CardError()));
    m_outcome = DownloadOutcome::Failed;
    return m_outcome;
  }
  m_entry->digest = m_digest;
  ++result.filesDownloaded;
  result.bytesDownloaded += static_cast<std::int64_t>(received->FileBytes());
  RunEvent written{RunStep::FileWritten};
  written.bytes = static_cast<std::int64_t>(received->FileBytes());
  m_outcome = run.Report(written) ? DownloadOutcome::Done : DownloadOutcome::Failed;
  return m_outcome;
}

DownloadOutcome DownloadEntry(FileEntry& entry, const CardPath& path, EntryInList place, RunContext& run,
                              PipelinedMd5& md5, PipelinedSink& writes, UpdateResult& result, FileCommit& underWay,
                              CardFileWriter partial) {
  CHttpSession& session = run.MainSession();
  const int index = place.index;
  // On the heap: the writer thread holds on to it until its commit is concluded.
  auto receiver = std::make_unique<FileAnswerReceiver>(path, entry.size, md5, writes, PartIdentity(entry));
  FileAnswerReceiver& received = *receiver;
  // A part an interrupted run left goes on where it ended; one that cannot
  // be read back is gone, and the file comes whole.
  if (partial.IsOpen()) (void)received.ContinuePartial(std::move(partial));
  const std::wstring shownPath = text::FromUtf8(entry.PathText());
  // The previous file is told before anything of this one: its commit is
  // waited for where this file would first show (its first byte, a retry's
  // notice, the end of its transfer). After one that failed this file shows
  // nothing and takes nothing, and a part of it taken up stays for the next run.
  const auto previousDone = [&] { return underWay.Conclude(run, result) == DownloadOutcome::Done; };
  // The file is named as its answer begins, so that a window shows at once
  // what is coming in; a transfer that brings nothing names it afterwards.
  bool named = false;
  const auto name = [&] {
    named = true;
    return run.Report({RunStep::FileStarted, 0, 0, shownPath});
  };
  // The bytes that reached the card so far, from every progress call of the
  // transfer: idle calls included, so a stall shows. Only once the previous
  // file is told, which a call may do when its commit is over.
  FileTransferStatus status{shownPath, index + 1, place.count, 0, entry.size, place.download, place.downloads};
  const RetryPauser pauses = [&](const RetryNotice& notice) { return previousDone() && run.PauseBeforeRetry(notice); };
  // Every try sends the same request; one after an answer cut short asks
  // for the rest of it.
  const auto armTry = [&](int) {
    session.Prepare(protocol::Url(protocol::Endpoint::File), protocol::FileRequestBody(index));
    const std::optional<std::uint64_t> from = received.ContinueFrom();
    received.StartTry(from);
    if (from) session.RequestFrom(*from);
    session.StreamBodyTo([&](std::string_view piece) {
      if (!named && !(previousDone() && name())) return false;
      return received.Take(piece, {session.AnswerStatus(), session.AnnouncedBodyBytes(), session.AnswerContentRange()});
    });
    session.WatchNextTransfer([&](std::int64_t, std::int64_t) {
      if (!underWay.ConcludeIfOver(run, result)) return;
      status.received = static_cast<std::int64_t>(received.FileBytes());
      run.ReportFileTransfer(status);
    });
  };
  TransferResult transfer = PerformWithRetries(session, RetryWhen::TransportFailure, pauses, armTry);
  // The rest that came was not this file's: once more, all of it.
  if (received.StopReason() == FileAnswerReceiver::Stop::WrongRange)
    transfer = PerformWithRetries(session, RetryWhen::TransportFailure, pauses, armTry);
  if (!previousDone()) {
    received.KeepPart();
    return DownloadOutcome::Failed;
  }
  // The file must be current by the client's own rule before it replaces
  // anything: the list's size always, the list's digest unless the entry is
  // checked against ver.dat (the service may then send a file of the unit's
  // own). Only a whole file answer is hashed.
  const bool whole = transfer.Completed() && received.StopReason() == FileAnswerReceiver::Stop::None &&
                     received.AnswerBytes() >= 3 && received.StartsWithMark();
  const std::optional<Md5Digest> digest = whole ? received.FileDigest() : std::nullopt;
  const bool current = whole && digest && received.FileBytes() == entry.size &&
                       (entry.manifestFlag != 0 || *digest == entry.digest);
  // A file that fails is finished on the card before it is judged: a write
  // that failed behind the transfer is the card's fault, as one that failed
  // in it. A current one goes into place behind its last bytes.
  if (!current) received.Settle();
  if (!named && !name()) return DownloadOutcome::Failed;
  const std::string_view head = received.Head();
  switch (received.StopReason()) {
    case FileAnswerReceiver::Stop::NotAFile:
      run.Say(msg::kNotAFile, AnswerFailure(session, AnswerStartCause(session, head)));
      return DownloadOutcome::Failed;
    case FileAnswerReceiver::Stop::FolderFailed:
      SayCannotCreate(run, index + msg::kFolderNumberBase, CardFailure(received.CardError()));
      return DownloadOutcome::Failed;
    case FileAnswerReceiver::Stop::FileFailed:
      SayCannotCreate(run, index + 1, CardFailure(received.CardError()));
      return DownloadOutcome::Failed;
    case FileAnswerReceiver::Stop::WrongSize:
      run.Say(msg::kNotAFile,
              AnswerFailure(session, WrongSizeCause(received.ListedBytes(), received.RefusedAnnouncement())));
      return DownloadOutcome::Failed;
    case FileAnswerReceiver::Stop::WrongRange:
      run.Say(msg::kNotAFile, AnswerFailure(session, {L"the service answered the request for the rest of the file "
                                                      L"with another part of it",
                                                      L"ファイルの残りの要求に対し、サービスは別の部分を返しました"}));
      return DownloadOutcome::Failed;
    case FileAnswerReceiver::Stop::None:
      break;
  }
  if (!transfer.Completed()) {
    // What the link let through is the file's start: the next run goes on
    // from there. A run the user stopped leaves nothing half-written.
    if (!run.Cancelled()) received.KeepPart();
    run.Say(msg::kTransferFailed, TransferFailure(session));
    return DownloadOutcome::Failed;
  }
  if (received.AnswerBytes() < 3) {
    run.Say(msg::kAnswerTooShort,
            AnswerFailure(session, AnswerLengthCause(static_cast<std::size_t>(received.AnswerBytes()))));
    return DownloadOutcome::Failed;
  }
  if (!received.StartsWithMark()) {
    run.Say(msg::kNotAFile, AnswerFailure(session, AnswerStartCause(session, head)));
    return DownloadOutcome::Failed;
  }
  if (!current) {
    received.Discard();
    run.Say(msg::kNotAFile,
            AnswerFailure(session, FileCheckCause(received.FileBytes(), entry.size, digest.has_value())));
    return DownloadOutcome::Failed;
  }
  received.BeginCommit();
  underWay = FileCommit(std::move(receiver), entry, *digest, index);
  return DownloadOutcome::Done;
}

}  // namespace kr7314
