#pragma once
// The download of one file of the list: its request, its answer streamed
// onto the card, and the checks before it replaces the card's copy.
#include <memory>
#include <optional>
#include <string>

#include "base/Md5.h"
#include "base/PipelinedMd5.h"
#include "base/PipelinedSink.h"
#include "base/RunResults.h"
#include "platform/CardFiles.h"
#include "service/CardPath.h"
#include "service/Manifest.h"
#include "service/RunContext.h"

namespace kr7314 {

class FileAnswerReceiver;

// Which file of the list is being downloaded, and which of the run's downloads.
struct EntryInList {
  int index = 0;  // 0-based
  int count = 0;
  int download = 0;  // 1-based
  int downloads = 0;
};

enum class DownloadOutcome { Done, Failed };

// What a part of `entry` left on the card was downloaded for: the entry's
// size, tag, flag and digest, hashed, as hex digits for its temporary name.
// A part of another version of the file is never taken up for this one.
std::string PartIdentity(const FileEntry& entry);

// "Cannot create file (n)" for the entry or folder `number`.
void SayCannotCreate(RunContext& run, int number, FailureDetail detail);

// A downloaded file on its way into place: its commit (flush and rename)
// runs on the writer thread behind its last bytes while the next file's
// request goes out. It is told (its FileWritten step and its count in the
// result, or its 58) when it is concluded, which comes before anything of
// the next file is shown. It is never dropped: an object left unconcluded
// waits for its commit when it goes.
class FileCommit {
 public:
  FileCommit();  // nothing under way
  FileCommit(std::unique_ptr<FileAnswerReceiver> received, FileEntry& entry, const Md5Digest& digest, int index);
  ~FileCommit();
  FileCommit(FileCommit&&) noexcept;
  FileCommit& operator=(FileCommit&&) noexcept;

  // Concludes the commit if it is over, without waiting. True once it is
  // concluded and went well (or there was none); a failed commit is left for
  // Conclude, so that its message comes where the next transfer can be stopped.
  bool ConcludeIfOver(RunContext& run, UpdateResult& result);
  // Waits for the commit and tells it. Failed when the commit failed (58 is
  // said) or the run is cancelled; once concluded, the same again.
  DownloadOutcome Conclude(RunContext& run, UpdateResult& result);

 private:
  std::unique_ptr<FileAnswerReceiver> m_received;  // while under way
  std::optional<CardWriteResult> m_committed;      // the commit's result, once taken
  FileEntry* m_entry = nullptr;
  Md5Digest m_digest{};
  int m_index = 0;
  DownloadOutcome m_outcome = DownloadOutcome::Done;
};

// Downloads `entry` (at `path` on the card) and puts it in place; on success
// its digest is the file's and `result` counts it. A transfer that breaks
// off is tried again from where it stopped; `partial`, when open, is the
// part an interrupted run left, which the download goes on from. A download
// that fails in transport leaves what it got on the card for the next run.
// `md5` hashes the file and `writes` carries its bytes to the card, each on
// a thread of the run. `underWay` comes with the previous file's commit,
// which is concluded before anything of this file is shown (a failed one
// ends this download with its own message only); on Done it holds this
// file's commit, still running, to be concluded by the next download or
// the caller.
DownloadOutcome DownloadEntry(FileEntry& entry, const CardPath& path, EntryInList place, RunContext& run,
                              PipelinedMd5& md5, PipelinedSink& writes, UpdateResult& result, FileCommit& underWay,
                              CardFileWriter partial = CardFileWriter());

}  // namespace kr7314
