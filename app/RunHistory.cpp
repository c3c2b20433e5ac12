#include "app/RunHistory.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "base/Text.h"
#include "platform/RegularFile.h"
#include "platform/UserFolders.h"

namespace kr7314 {

namespace {

namespace fs = std::filesystem;

// What --history reads at most, from the file's end: far more than the
// most runs it shows take, so a history grown without end costs no more.
constexpr std::uint64_t kHistoryReadLimit = std::uint64_t{64} << 20;
constexpr std::size_t kHistoryBlockBytes = 64 * 1024;
// A record's fields are a time, a path, a serial number and three counts; a
// longer line is another program's text and is passed over, never held.
constexpr std::size_t kLongestHistoryLine = 64 * 1024;

// Percent-encoding of the few bytes that would split a line or a field; a
// backslash stays as it is, Windows paths are full of them.
std::string Escaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\t':
        out += "%09";
        break;
      case '\n':
        out += "%0A";
        break;
      case '\r':
        out += "%0D";
        break;
      case '%':
        out += "%25";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string Unescaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      const std::string_view code = value.substr(i + 1, 2);
      const char decoded = code == "09" ? '\t' : code == "0A" ? '\n' : code == "0D" ? '\r' : code == "25" ? '%' : '\0';
      if (decoded != '\0') {
        out.push_back(decoded);
        i += 2;
        continue;
      }
    }
    out.push_back(value[i]);
  }
  return out;
}

const char* OutcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::UpToDate:
      return "up-to-date";
    case RunOutcome::Updated:
      return "updated";
    case RunOutcome::Checked:
      return "checked";
    case RunOutcome::Cancelled:
      return "cancelled";
    case RunOutcome::NotUpdated:
      return "not-updated";
    case RunOutcome::Failed:
      break;
  }
  return "failed";
}

const char* CardStateName(CardState state) {
  switch (state) {
    case CardState::Unchanged:
      return "unchanged";
    case CardState::Updated:
      return "updated";
    case CardState::PartlyUpdated:
      return "partly-updated";
  }
  return "unchanged";
}

std::string Iso8601(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(when);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss time{seconds - day};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buffer;
}

std::vector<RunRecord> OldestFirst(std::vector<RunRecord> newestFirst) {
  std::reverse(newestFirst.begin(), newestFirst.end());
  return newestFirst;
}

fs::path AbsoluteCard(const fs::path& folder) {
  std::error_code ec;
  auto canonical = fs::canonical(folder, ec);
  if (!ec) return canonical;
  auto absolute = fs::absolute(folder, ec);
  return ec ? folder : absolute;
}

}  // namespace

std::string RunHistoryLine(const fs::path& cardFolder, const WorkerJob& job, const UpdateResult& result,
                           std::chrono::system_clock::time_point when) {
  std::string line;
  line += "time=" + Iso8601(when);
  line += "\tcard=" + Escaped(text::PathToUtf8(AbsoluteCard(cardFolder)));
  line += "\tserial=" + Escaped(text::ToUtf8(job.serialNumber));
  line += "\toutcome=";
  line += OutcomeName(result.outcome);
  // A check downloads nothing: its line tells what it found to download.
  std::int64_t files = result.filesDownloaded;
  std::int64_t bytes = result.bytesDownloaded;
  if (job.checkOnly) {
    files = static_cast<std::int64_t>(result.planned.size());
    bytes = 0;
    for (const auto& planned : result.planned) bytes += planned.size;
  }
  line += "\tfiles=" + std::to_string(files);
  line += "\tbytes=" + std::to_string(bytes);
  line += "\tlogs=" + std::to_string(result.logsUploaded);
  line += "\tstate=";
  line += CardStateName(result.cardState);
  return line;
}

bool AppendRunHistory(const fs::path& cardFolder, const WorkerJob& job, const UpdateResult& result,
                      const fs::path& historyFile) {
  if (!result.reachedService) return false;
  std::error_code ec;
  const fs::path folder = historyFile.parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    if (!fs::create_directories(folder, ec) || ec) return false;
    // The runs of this user are nobody else's business.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  const std::string line = RunHistoryLine(cardFolder, job, result, std::chrono::system_clock::now()) + "\n";
  // Whatever stands in the file's place (a pipe, a link) is refused at once:
  // the run, and the window waiting for it, go on without their record.
  RegularFile file;
  if (file.Open(historyFile, RegularFile::Access::Append)) return false;
  return !file.Append(line);
}

std::optional<fs::path> RunHistoryFile() {
  const auto folder = UserStateFolder();
  if (!folder) return std::nullopt;
  return *folder / "history.log";
}

bool AppendRunHistory(const fs::path& cardFolder, const WorkerJob& job, const UpdateResult& result) {
  const auto file = RunHistoryFile();
  return file && AppendRunHistory(cardFolder, job, result, *file);
}

std::optional<RunRecord> ParseRunHistoryLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  static constexpr std::string_view kKeys[] = {"time", "card", "serial", "outcome", "files", "bytes", "logs", "state"};
  // The fields every line has; `state` came later.
  constexpr std::size_t kEarlierFields = 7;
  std::string values[std::size(kKeys)];
  std::size_t field = 0;
  for (std::size_t at = 0; at <= line.size(); ++field) {
    const std::size_t end = std::min(line.find('\t', at), line.size());
    const std::string_view part = line.substr(at, end - at);
    if (field >= std::size(kKeys) || !part.starts_with(kKeys[field]) || part.size() <= kKeys[field].size() ||
        part[kKeys[field].size()] != '=')
      return std::nullopt;
    values[field] = Unescaped(part.substr(kKeys[field].size() + 1));
    at = end + 1;
  }
  if (field != std::size(kKeys) && field != kEarlierFields) return std::nullopt;
  RunRecord record;
  record.time = values[0];
  record.card = values[1];
  record.serial = values[2];
  record.outcome = values[3];
  record.state = values[7];
  std::int64_t* counts[] = {&record.files, &record.bytes, &record.logs};
  for (std::size_t i = 0; i < std::size(counts); ++i) {
    const std::string& value = values[4 + i];
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), *counts[i]);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  }
  return record;
}

std::vector<RunRecord> ReadRunHistory(const fs::path& historyFile, std::size_t count) {
  std::vector<RunRecord> newestFirst;
  RegularFile file;
  std::uint64_t size = 0;
  if (count == 0 || file.Open(historyFile, RegularFile::Access::Read) || file.Size(size)) return {};
  // Read backwards from the end in blocks: the last runs are all that is
  // asked for, and neither a long history nor a huge line is held whole.
  const std::uint64_t stop = size > kHistoryReadLimit ? size - kHistoryReadLimit : 0;
  std::uint64_t at = size;
  std::string carried;    // the end of a line whose start is not read yet
  bool skipping = false;  // within a line too long to be a record
  auto take = [&](std::string_view line) {
    if (auto record = ParseRunHistoryLine(line)) newestFirst.push_back(std::move(*record));
  };
  std::string block;
  while (at > stop && newestFirst.size() < count) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kHistoryBlockBytes, at - stop));
    at -= length;
    block.resize(length);
    std::size_t got = 0;
    // The file shrank or failed under us: what was read stands.
    if (file.ReadAt(at, block, got) || got != length) return OldestFirst(std::move(newestFirst));
    block += carried;
    std::size_t lineEnd = block.size();
    for (std::size_t i = length; i-- > 0 && newestFirst.size() < count;) {
      if (block[i] != '\n') continue;
      if (!skipping) take(std::string_view(block).substr(i + 1, lineEnd - i - 1));
      skipping = false;
      lineEnd = i;
    }
    carried.assign(block, 0, lineEnd);
    if (carried.size() > kLongestHistoryLine) {
      skipping = true;
      carried.clear();
    }
  }
  // The file's first line; a line cut off by the read limit is no record.
  if (at == 0 && !skipping && newestFirst.size() < count) take(carried);
  return OldestFirst(std::move(newestFirst));
}

}  // namespace kr7314
