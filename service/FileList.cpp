#include "service/FileList.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "base/CardNames.h"
#include "base/Md5.h"
#include "base/MessageIds.h"
#include "base/PipelinedMd5.h"
#include "base/PipelinedSink.h"
#include "base/Text.h"
#include "net/TransferRetry.h"
#include "platform/CardFiles.h"
#include "platform/CardPaths.h"
#include "service/CardPath.h"
#include "service/CardRoom.h"
#include "service/FailureDetails.h"
#include "service/FileDownload.h"
#include "service/LogUpload.h"
#include "service/Manifest.h"
#include "service/ServiceProtocol.h"
#include "service/UpdateRecord.h"

namespace kr7314 {

namespace {

constexpr std::size_t kListHeaderSize = 4;
constexpr std::size_t kMinimumListAnswer = 30;
// What pass.ini takes at most: two short lines and a protected password.
constexpr std::uint64_t kCredentialsFileRoom = 4096;
constexpr std::uint64_t kMebibyte = 1024 * 1024;

// Is the card's copy of `entry` (`onCard`, what is at its path) current? May
// replace the entry's digest by the card's own (manifest-checked entries).
// `hashing` hears of the bytes of the card's copy read so far.
bool IsCurrent(FileEntry& entry, const CardPath& path, const CardEntry& onCard, const Manifest* manifest,
               const HashProgress& hashing) {
  const std::string file = path.Joined();
  const FileEntry* record = nullptr;
  if (entry.manifestFlag != 0) {
    if (!manifest) return false;
    record = manifest->Find(entry);
    if (!record) return false;
  }
  // Only a regular file is read, the entry itself and not what a link there
  // names: opening a pipe waits for a writer for ever, and a device or a
  // folder is never the listed file. Download then replaces it, or says it cannot.
  if (onCard.type != CardEntryType::File) return false;
  std::ifstream probe(CardSystemPath(onCard.path), std::ios::binary);
  if (!probe) return false;
  probe.close();
  if (record && record->tag != entry.tag) return false;
  if (onCard.size != entry.size) return false;  // 4 GiB or more never equals a 32-bit size
  const auto digest = ComputeFileMd5(file, hashing);
  if (!digest) return false;
  if (record) {
    if (*digest != record->digest) return false;
    entry.digest = *digest;  // ver.dat then records the card's own copy
    return true;
  }
  return *digest == entry.digest;
}

// An entry the card lacks.
struct PendingDownload {
  std::size_t index = 0;
  CardPath path;
  std::uint64_t replacesBytes = 0;  // the card's copy at its path (0: none)
  CardFileWriter partial;           // what an interrupted run left of it, when open
};

// No more parts than this are taken up in one run (each holds its folder and file open).
constexpr std::size_t kMaxPartialsTakenUp = 64;

// An entry of the list the card cannot take, and why.
struct RefusedEntry {
  std::size_t index = 0;
  LocalText reason;
};

// Why the card cannot take the path of `entry`.
LocalText PathRefusalReason(const FileEntry& entry) {
  if (entry.PathField().find('\0') == std::string_view::npos)
    return {L"no end of the path in its field", L"フィールドの中でパスが終わっていません"};
  return PathRefusalCause(CheckCardPath(entry.PathText()));
}

// The list names a path the card cannot take: the fault is the answer's.
FailureDetail RefusedPath(const FileEntry& entry, const RefusedEntry& refused) {
  // The path as text: the terminal shows control characters escaped.
  const std::wstring number = std::to_wstring(refused.index + 1);
  const std::wstring path = text::FromUtf8(PathFieldText(entry.PathField()));
  LocalText cause{L"entry " + number + L" names the path \"" + path + L"\": ",
                  L"項目 " + number + L" はパス \"" + path + L"\" を指しています: "};
  return {FailureKind::ServiceAnswer, protocol::Url(protocol::Endpoint::Update), cause + refused.reason, {}};
}

// Whether the card can take the downloads, ver.dat and pass.ini; when it
// cannot, says so as the first file that would not fit would have (58), with
// what the card lacks: free space, or its lock switch.
bool CardHasRoom(const std::vector<PendingDownload>& pending, const std::vector<FileEntry>& entries, RunContext& run) {
  const std::optional<CardSpace> space = run.CardRoomNow();
  if (!space) return true;  // the system cannot tell: the writes will
  const auto firstNumber = static_cast<int>(pending.front().index) + 1;
  if (space->readOnly) {
    SayCannotCreate(run, firstNumber,
                    {FailureKind::CardWriteProtected, text::FromUtf8(pending.front().path.Joined()), {}, {}});
    return false;
  }
  std::vector<CardWrite> writes;
  // A part taken up is on the card already: only the rest is still to come.
  for (const auto& download : pending)
    writes.push_back({entries[download.index].size - download.partial.Written(), download.replacesBytes});
  // ver.dat and pass.ini, each beside its old copy until the rename.
  const CardEntry manifest = CardEntryOf(text::PathFromUtf8(kManifestFileName));
  writes.push_back({SerializeManifest(entries).size(), manifest.type == CardEntryType::File ? manifest.size : 0});
  writes.push_back({kCredentialsFileRoom, 0});
  const auto shortage = FindCardRoomShortage(writes, *space);
  if (!shortage) return true;
  // Short only for ver.dat or pass.ini: the last download is what leaves no room for them.
  const std::size_t misfit = std::min(shortage->firstWrite, pending.size() - 1);
  const std::uint64_t mebibytes = (shortage->missingBytes + kMebibyte - 1) / kMebibyte;
  SayCannotCreate(run, static_cast<int>(pending[misfit].index) + 1,
                  {FailureKind::CardSpace, std::to_wstring(mebibytes), {}, {}});
  return false;
}

void SendClosingRequest(RunContext& run) {
  CHttpSession& session = run.MainSession();
  // The service's answer changes nothing; it is tried again all the same,
  // so that the service learns the run ended. Not after a download that the
  // link let down through all its tries: that would double the wait for a
  // link that is gone.
  const bool linkGone = FailedInTransport(session.LastResult());
  (void)PerformWithRetries(
      session, RetryWhen::TransportFailure, linkGone ? RetryPauser() : run.RetryPauses(),
      [&](int) { session.Prepare(protocol::Url(protocol::Endpoint::File), protocol::ClosingRequestBody()); });
}

}  // namespace

std::optional<Md5Digest> ComputeBytesMd5(std::string_view bytes) {
  Md5 md5;
  md5.Update(bytes);
  return md5.Finish();
}

std::optional<Md5Digest> ComputeFileMd5(const std::string& utf8Path, const HashProgress& progress) {
  const std::filesystem::path path = text::PathFromUtf8(utf8Path);
  // A regular file only: reading a pipe would never end.
  if (CardEntryOf(path).type != CardEntryType::File) return std::nullopt;
  std::ifstream in(CardSystemPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  Md5 md5;
  std::vector<char> block(256 * 1024);
  std::int64_t hashed = 0;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    md5.Update(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
    hashed += in.gcount();
    if (progress && !progress(hashed)) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return md5.Finish();
}

bool CreateParentFolders(const std::wstring& path) {
  std::string field = text::ToUtf8(path);
  field.push_back('\0');
  const auto parsed = ParseCardPath(field);
  return parsed && EnsureCardFolders(parsed->folders) == CardWriteResult::Ok;
}

void ProcessFileList(std::string_view answer, RunContext& run, UpdateResult& result) {
  const WorkerJob& job = run.Job();
  const bool checkOnly = job.checkOnly;
  CHttpSession& session = run.MainSession();
  result.outcome = RunOutcome::Failed;
  if (answer.size() < kMinimumListAnswer) {
    run.Say(msg::kInvalidResponse, AnswerFailure(session, AnswerLengthCause(answer.size())));
    return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(answer.data());
  const std::size_t count = (std::size_t{bytes[2]} << 8) | bytes[3];
  if (answer.size() != kListHeaderSize + kFileEntrySize * count) {
    run.Say(text::Format(L"%s (#2)", {run.Texts().GetMsg(msg::kInvalidResponse)}),
            AnswerFailure(session, AnswerLengthCause(answer.size()) +
                                       LocalText{L" for a list of " + std::to_wstring(count) + L" entries",
                                                 L"(" + std::to_wstring(count) + L" 項目のリスト)"}));
    return;
  }
  if (!run.Report({RunStep::FileListReceived, 0, static_cast<std::int32_t>(count)})) return;

  std::vector<FileEntry> entries;
  try {
    entries.reserve(count);
  } catch (const std::bad_alloc&) {
    run.Say(L"Internal Error #1");
    return;
  }
  for (std::size_t i = 0; i < count; ++i)
    entries.push_back(ParseFileEntry(bytes + kListHeaderSize + i * kFileEntrySize, SizeOrder::BigEndian));
  // The answer lives in the session's buffer, which the next request reuses.
  answer = {};

  // A check leaves the logs where they are.
  if (!checkOnly) {
    LogUpload logs(session, run.Texts(), run.RetryPauses());
    logs.UploadLogTree(kLogFolder, L"*.*");
    result.logsUploaded = logs.Removed();
    if (result.logsUploaded > 0) (void)run.Report({RunStep::LogsUploaded, result.logsUploaded});
    // The run goes on as if the upload had gone well; the user learns why the logs are still there.
    if (logs.Kept() > 0) (void)run.Report({RunStep::LogsKept, logs.Kept(), 0, logs.KeptCause()});
  }

  const std::optional<Manifest> manifest = Manifest::Load();
  // Which entries the card lacks, in list order, up to the first path the
  // card cannot take (the entries before it are still brought up to date).
  std::vector<PendingDownload> pending;
  std::optional<RefusedEntry> refused;
  // Each path as the card compares names, with its entry: a file listed
  // twice would be written twice in one run, and once more every run.
  std::unordered_map<std::string, std::size_t> listedAt;
  bool completed = true;
  // The check is a phase of its own, counted in files and in the bytes of
  // their sizes, and moving while a big file is hashed.
  const auto listed = static_cast<std::int32_t>(count);
  std::int64_t listedBytes = 0;
  for (const FileEntry& entry : entries) listedBytes += entry.size;
  std::int64_t checkedBytes = 0;
  const auto reportCheck = [&](std::size_t checked, std::int64_t bytes) {
    return run.Report({RunStep::CheckingCard, static_cast<std::int32_t>(checked), listed, {}, bytes, listedBytes});
  };
  if (!reportCheck(0, 0)) completed = false;
  for (std::size_t i = 0; completed && i < entries.size(); ++i) {
    FileEntry& entry = entries[i];
    auto path = ParseCardPath(entry.PathField());
    if (!path) {
      refused = RefusedEntry{i, PathRefusalReason(entry)};
      break;
    }
    if (const auto [first, added] = listedAt.try_emplace(CardPathKey(entry.PathText()), i); !added) {
      const std::wstring earlier = std::to_wstring(first->second + 1);
      refused = RefusedEntry{i, {L"the same file as entry " + earlier, L"項目 " + earlier + L" と同じファイルです"}};
      break;
    }
    const CardEntry onCard = CardEntryOf(text::PathFromUtf8(path->Joined()));
    // A cancelled run stops within a block of the hash, not at the file's end.
    const HashProgress hashing = [&](std::int64_t hashed) { return reportCheck(i, checkedBytes + hashed); };
    const bool current = IsCurrent(entry, *path, onCard, manifest ? &*manifest : nullptr, hashing);
    checkedBytes += entry.size;
    if (run.Cancelled() || (current && !run.Report({RunStep::FileCurrent})) || !reportCheck(i + 1, checkedBytes)) {
      completed = false;
      break;
    }
    if (current) continue;
    if (checkOnly) result.planned.push_back({text::FromUtf8(entry.PathText()), static_cast<std::int64_t>(entry.size)});
    pending.push_back({i, std::move(*path), onCard.type == CardEntryType::File ? onCard.size : 0, {}});
  }

  if (!checkOnly) {
    // A part that an interrupted run left of a file still to come is held
    // (under its lock) for its download to go on from; what else the runs
    // killed while they wrote left behind goes now, before anything is written.
    std::size_t takenUp = 0;
    for (PendingDownload& download : pending) {
      if (takenUp == kMaxPartialsTakenUp) break;
      const FileEntry& entry = entries[download.index];
      if (download.partial.Resume(download.path.folders, download.path.fileName, PartIdentity(entry), entry.size) ==
          CardWriteResult::Ok)
        ++takenUp;
    }
    RemoveStaleCardTemporaryFiles();
  }

  // From here the bar and the time left count the bytes of every download,
  // from none: also on a card about to be refused for room.
  if (completed && !checkOnly) {
    std::int64_t downloadBytes = 0;
    for (const auto& download : pending) downloadBytes += entries[download.index].size;
    completed = run.Report(
        {RunStep::DownloadsPlanned, static_cast<std::int32_t>(pending.size()), 0, {}, 0, downloadBytes});
  }

  // Nothing is replaced or created on a card that cannot take it all.
  if (completed && !checkOnly && !pending.empty()) completed = CardHasRoom(pending, entries, run);

  PipelinedMd5 md5;          // one hashing thread for the run's downloads
  PipelinedSink cardWrites;  // and one that writes them to the card
  // The last file's commit, which goes on behind the next file's request.
  FileCommit underWay;
  for (std::size_t k = 0; completed && !checkOnly && k < pending.size(); ++k) {
    const EntryInList place{static_cast<int>(pending[k].index), static_cast<int>(count), static_cast<int>(k + 1),
                            static_cast<int>(pending.size())};
    if (DownloadEntry(entries[pending[k].index], pending[k].path, place, run, md5, cardWrites, result, underWay,
                      std::move(pending[k].partial)) != DownloadOutcome::Done)
      completed = false;
  }
  // The last file is in place (or told it cannot be) before anything else is said or recorded.
  if (underWay.Conclude(run, result) != DownloadOutcome::Done) completed = false;
  if (completed && refused) {
    SayCannotCreate(run, static_cast<int>(refused->index) + 1, RefusedPath(entries[refused->index], *refused));
    completed = false;
  }
  // Parts taken up for downloads that did not come to run stay for the next run.
  for (PendingDownload& download : pending) download.partial.Keep();
  const std::size_t downloaded = pending.size();

  SendClosingRequest(run);

  if (!completed) {
    run.Say(msg::kUpdateFailed);
    return;
  }
  if (checkOnly) {
    // Nothing is written and no box says up to date or complete: the caller
    // tells what would be downloaded.
    result.outcome = RunOutcome::Checked;
    result.next = downloaded == 0 ? NextAction::None : NextAction::Update;
    return;
  }
  if (downloaded == 0) {
    // An earlier run that was stopped after it replaced files left the
    // ver.dat from before them: it is brought up to the list now, or it would
    // stay stale for good, since the next runs find every file current too.
    if (!(manifest && manifest->Holds(entries)) && !RecordUpdate(entries, run)) return;
    if (!job.batchFlag) run.Say(msg::kUpToDate, MbIcon::Information);
    result.outcome = RunOutcome::UpToDate;
    return;
  }
  // The downloads stay when the card cannot take what records them: the
  // next run finds them current by their digests and records them then.
  if (!RecordUpdate(entries, run)) return;
  if (!job.batchFlag) run.Say(msg::kUpdateComplete, MbIcon::Information);
  result.outcome = RunOutcome::Updated;
}

}  // namespace kr7314
