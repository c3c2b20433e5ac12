#pragma once
// A record of the runs that reached the update service, one line per run,
// appended to history.log in the user's state folder (UserStateFolder()).
//
// Each line holds eight fields in this order, separated by tabs, each written
// as key=value:
//   time     ISO-8601 UTC, to the second: 2026-12-17T14:56:52Z
//   card     the card folder's absolute path (UTF-8)
//   serial   the unit's serial number
//   outcome  up-to-date | updated | failed | cancelled | not-updated | checked
//            (checked: a check that got its answer; a failed check is
//            failed; cancelled: Ctrl-C or the window closed during the run;
//            not-updated: registration or a new client instead of files)
//   files    files downloaded (a check: files it found to download)
//   bytes    bytes downloaded (a check: the bytes of those files)
//   logs     log files uploaded and removed from the card
//   state    what the run left the card as: unchanged | updated |
//            partly-updated (changed and not completed: the card must be
//            updated again before it goes back into the unit)
// A tab, CR, LF or % inside a value is written as %09, %0D, %0A or %25, so a
// line is always one record of eight fields. The password is never written.
// Lines of earlier versions end after `logs`: they read with an empty state.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/RunResults.h"
#include "service/RunContext.h"

namespace kr7314 {

// The line (without its line end) for one run of `job` on `cardFolder`.
std::string RunHistoryLine(const std::filesystem::path& cardFolder, const WorkerJob& job, const UpdateResult& result,
                           std::chrono::system_clock::time_point when);

// Appends the run's line to `historyFile` when the run reached the service,
// creating its folder as needed (on POSIX the folder only for the user, 0700,
// and the file 0600). Only a regular file is written, never through a link;
// anything else in its place (a pipe) is refused at once, without waiting.
// Gives whether a line was written; a run never fails because its history
// could not be, so callers may ignore the result.
bool AppendRunHistory(const std::filesystem::path& cardFolder, const WorkerJob& job, const UpdateResult& result,
                      const std::filesystem::path& historyFile);

// The same into history.log of the user's state folder.
bool AppendRunHistory(const std::filesystem::path& cardFolder, const WorkerJob& job, const UpdateResult& result);

// history.log of the user's state folder; nothing when the system names no
// such folder.
std::optional<std::filesystem::path> RunHistoryFile();

// One line of the history, its values decoded.
struct RunRecord {
  std::string time;
  std::string card;
  std::string serial;
  std::string outcome;
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  std::int64_t logs = 0;
  std::string state;  // empty on a line written before the field was
};

// The line's record; nothing for a line that is not one (another program's
// text, a line cut short).
std::optional<RunRecord> ParseRunHistoryLine(std::string_view line);

// The last `count` records of `historyFile`, oldest first; lines that are
// no record are passed over. Only the file's last 64 MiB are read, backwards,
// and a line longer than a record can be is never held whole. Empty when the
// file cannot be read or is no regular file (opened as for appending).
std::vector<RunRecord> ReadRunHistory(const std::filesystem::path& historyFile, std::size_t count);

}  // namespace kr7314
