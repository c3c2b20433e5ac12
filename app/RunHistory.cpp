#include "app/RunHistory.h"

#include <cstdio>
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

const char* OutcomeName(const WorkerJob& job, const UpdateResult& result) {
  if (result.outcome == UpdateOutcome::Failed) return "failed";
  if (job.checkOnly) return "check";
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
  line += "\tfiles=" + std::to_string(result.filesDownloaded);
  line += "\tbytes=" + std::to_string(result.bytesDownloaded);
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

bool AppendRunHistory(const fs::path& cardFolder, const WorkerJob& job, const UpdateResult& result) {
  const auto folder = UserStateFolder();
  if (!folder) return false;
  return AppendRunHistory(cardFolder, job, result, *folder / "history.log");
}

}  // namespace kr7314
