#include "app/RunHistory.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <deque>
#include <iterator>
#include <fstream>
#include <system_error>

#include "base/Text.h"
#include "platform/UserFolders.h"

namespace kr7314 {

namespace {

namespace fs = std::filesystem;

// Percent-encoding of the few bytes that would split a line or a field; a
// backslash stays as it is, Windows paths are full of them.
std::string Escaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\t': out += "%09"; break;
      case '\n': out += "%0A"; break;
      case '\r': out += "%0D"; break;
      case '%': out += "%25"; break;
      default: out.push_back(c);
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

const char* OutcomeName(const WorkerJob& job, const UpdateResult& result) {
  if (result.cancelled) return "cancelled";
  if (result.outcome == UpdateOutcome::Failed) return "failed";
  if (job.checkOnly) return "checked";
  switch (result.outcome) {
    case UpdateOutcome::UpToDate: return "up-to-date";
    case UpdateOutcome::Completed: return "updated";
    case UpdateOutcome::NotUpdated: return "not-updated";
    case UpdateOutcome::Failed: break;
  }
  return "failed";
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
  line += OutcomeName(job, result);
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
  std::ofstream file(historyFile, std::ios::binary | std::ios::app);
  if (!file) return false;
  // Narrowed before the first line is in it.
  fs::permissions(historyFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  file.write(line.data(), static_cast<std::streamsize>(line.size()));
  file.flush();
  return static_cast<bool>(file);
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
  static constexpr std::string_view kKeys[] = {"time", "card", "serial", "outcome", "files", "bytes", "logs"};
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
  if (field != std::size(kKeys)) return std::nullopt;
  RunRecord record{values[0], values[1], values[2], values[3]};
  std::int64_t* counts[] = {&record.files, &record.bytes, &record.logs};
  for (std::size_t i = 0; i < std::size(counts); ++i) {
    const std::string& value = values[4 + i];
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), *counts[i]);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  }
  return record;
}

std::vector<RunRecord> ReadRunHistory(const fs::path& historyFile, std::size_t count) {
  std::ifstream file(historyFile, std::ios::binary);
  std::deque<RunRecord> last;
  std::string line;
  while (count > 0 && std::getline(file, line)) {
    if (auto record = ParseRunHistoryLine(line)) {
      last.push_back(std::move(*record));
      if (last.size() > count) last.pop_front();
    }
  }
  return {std::make_move_iterator(last.begin()), std::make_move_iterator(last.end())};
}

}  // namespace kr7314
