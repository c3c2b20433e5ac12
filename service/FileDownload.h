#pragma once
// The download of one file of the list: its request, its answer streamed
// onto the card, and the checks before it replaces the card's copy.
#include <string>

#include "base/PipelinedMd5.h"
#include "base/PipelinedSink.h"
#include "base/RunResults.h"
#include "platform/CardFiles.h"
#include "service/CardPath.h"
#include "service/Manifest.h"
#include "service/RunContext.h"

namespace kr7314 {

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

// Downloads `entry` (at `path` on the card) and puts it in place; on success
// its digest is the file's and `result` counts it. A transfer that breaks
// off is tried again from where it stopped; `partial`, when open, is the
// part an interrupted run left, which the download goes on from. A download
// that fails in transport leaves what it got on the card for the next run.
// `md5` hashes the file and `writes` carries its bytes to the card, each on
// a thread of the run.
DownloadOutcome DownloadEntry(FileEntry& entry, const CardPath& path, EntryInList place, RunContext& run,
                              PipelinedMd5& md5, PipelinedSink& writes, UpdateResult& result,
                              CardFileWriter partial = CardFileWriter());

}  // namespace kr7314
