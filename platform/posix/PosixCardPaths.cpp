/*
 * Describes card entries through std::filesystem and free space through statvfs. A folder listing
 * builds its entries with the same lookup as a single path, so both classify links and failures
 * alike.
 */
#include <sys/statvfs.h>

#include "platform/CardPaths.h"

namespace kr7314 {

namespace fs = std::filesystem;

namespace {

CardEntryType TypeOf(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::not_found:
      return CardEntryType::Missing;
    case fs::file_type::regular:
      return CardEntryType::File;
    case fs::file_type::directory:
      return CardEntryType::Folder;
    case fs::file_type::symlink:
      return CardEntryType::Link;
    case fs::file_type::none:
    case fs::file_type::unknown:
      return CardEntryType::Failed;
    default:
      return CardEntryType::Other;
  }
}

}  // namespace

fs::path CardSystemPath(const fs::path& path) { return path; }

CardEntry CardEntryOf(const fs::path& path) {
  CardEntry entry;
  entry.path = path;
  // Looks at the entry itself, so a link is reported as Link and not as its target.
  const fs::file_status status = fs::symlink_status(path, entry.error);
  entry.type = TypeOf(status);
  // Missing is an answer, not a failure, so it carries no error.
  if (status.type() == fs::file_type::not_found) entry.error.clear();
  if (entry.type == CardEntryType::File) {
    entry.size = fs::file_size(path, entry.error);
    // The file can vanish between the two calls; size then holds no real length.
    if (entry.error) entry.type = CardEntryType::Failed;
  }
  return entry;
}

std::vector<CardEntry> ListCardFolder(const fs::path& folder, std::error_code& error) {
  std::vector<CardEntry> entries;
  error.clear();
  fs::directory_iterator it(folder, error);
  // An iteration error ends the loop and leaves the entries gathered so far; an entry whose own
  // lookup fails is still listed.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(CardEntryOf(it->path()));
  return entries;
}

bool RemoveCardEntry(const fs::path& path, std::error_code& error) { return fs::remove(path, error); }

std::optional<CardSpace> CardFreeSpace() {
  struct statvfs fs {};
  if (::statvfs(".", &fs) != 0) return std::nullopt;
  // f_bavail counts in f_frsize units: 1000 blocks of 4096 give 4096000 bytes.
  const std::uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  return CardSpace{static_cast<std::uint64_t>(fs.f_bavail) * unit, unit, (fs.f_flag & ST_RDONLY) != 0};
}

}  // namespace kr7314
