/*
 * Turns a folder tree into the sorted list of files a client may fetch, and keeps the last result
 * for reuse. Current scans the tree, returns the stored list if nothing it compares has changed,
 * and otherwise builds a new one: digests, sorting, then removal of names that clash on a card. It
 * holds the mutex throughout, so callers wait while another one scans or hashes. A finished list
 * is shared as const and replaced, not edited, so a caller can go on using an older one.
 * EncodeEntries later turns such a list into bytes.
 */
#include "FileCatalog.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <system_error>

#include "ServiceConfig.h"
#include "base/CardNames.h"
#include "base/Text.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

// Scan turns away names that contain a backslash, so this mapping can be reversed; the duplicate
// check in Current relies on that to get the '/' form back.
std::string ToListPath(std::string slashPath) {
  std::replace(slashPath.begin(), slashPath.end(), '/', '\\');
  return slashPath;
}

// A name for a log line: control characters (and every byte of a name that
// is not UTF-8 above 0x7F) as \xNN, so that no file's name drives the
// operator's terminal.
std::string Printable(std::string_view name) {
  const bool utf8 = kr7314::text::FromUtf8Strict(name).has_value();
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // U+0080 to U+009F are control characters too, and UTF-8 writes them as C2 followed by 80 to
    // 9F. Both bytes are escaped together: C2 9B becomes "\xc2\x9b".
    const bool c1 = byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8) || c1) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      if (c1) {
        const auto next = static_cast<unsigned char>(name[++i]);
        out += "\\x";
        out += kHex[next >> 4];
        out += kHex[next & 0xF];
      }
    } else {
      out += name[i];
    }
  }
  return out;
}

void PutBigEndian32(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>((value >> 24) & 0xFF));
  out.push_back(static_cast<char>((value >> 16) & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

}  // namespace

std::string FileList::EncodeEntries() const {
  std::string out;
  out.reserve(files.size() * kEntrySize);
  for (const ListedFile& f : files) {
    std::string path = f.listPath;
    // Scan admits only paths shorter than the field, so this pads and does not cut, and at least
    // one zero byte ends the path. The appends below must keep the field order: 248 + 4 + 15 + 1 +
    // 16 = 284.
    path.resize(kPathFieldSize, '\0');
    out += path;
    PutBigEndian32(out, f.size);
    out.append(reinterpret_cast<const char*>(f.tag.data()), f.tag.size());
    out.push_back(f.manifest ? '\1' : '\0');
    out.append(reinterpret_cast<const char*>(f.md5.data()), f.md5.size());
  }
  return out;
}

FileCatalog::FileCatalog(fs::path softwareRoot) : root_(std::move(softwareRoot)) {}

FileCatalog::Snapshot FileCatalog::Scan(std::vector<std::string>& skipped) const {
  Snapshot snapshot;
  std::error_code ec;
  // A missing root gives an empty snapshot and so an empty list, not an error.
  if (!fs::is_directory(root_, ec)) return snapshot;
  fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code entryError;
    // Folders and special files are passed over without a note. A link to a regular file counts as
    // one, but the iterator does not descend into linked folders.
    if (!it->is_regular_file(entryError)) continue;
    const std::string slashPath = it->path().lexically_relative(root_).generic_string();
    const std::uintmax_t size = it->file_size(entryError);
    const auto mtime = it->last_write_time(entryError);
    if (entryError) {
      skipped.push_back(slashPath + ": cannot be read");
      continue;
    }
    // What the client can neither name nor receive stays off the list.
    const kr7314::CardPathRefusal refusal = kr7314::CheckCardPath(slashPath);
    // Tested because ToListPath would turn the files "a\b" and "a/b" into the same list path.
    if (slashPath.find('\\') != std::string::npos) {
      skipped.push_back(slashPath + ": backslash in a name");
    } else if (!kr7314::text::FromUtf8Strict(slashPath)) {
      skipped.push_back(slashPath + ": name is not UTF-8");
    } else if (refusal != kr7314::CardPathRefusal::None) {
      // The client would refuse the entry and fail every update on it.
      skipped.push_back(slashPath + ": " + std::string(kr7314::CardPathRefusalText(refusal)));
    } else if (slashPath.size() >= kPathFieldSize) {
      skipped.push_back(slashPath + ": path longer than 247 bytes");
    } else if (size == 0) {
      skipped.push_back(slashPath + ": empty file");
    } else if (size > std::numeric_limits<std::uint32_t>::max()) {
      skipped.push_back(slashPath + ": 4 GiB or larger");
    } else {
      snapshot.emplace(slashPath, Seen{size, mtime});
    }
  }
  if (ec) skipped.push_back(root_.string() + ": listing stopped: " + ec.message());
  return snapshot;
}

std::shared_ptr<const FileList> FileCatalog::Current(const std::vector<std::string>& manifestPatterns) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> skipped;
  Snapshot snapshot = Scan(skipped);
  // The snapshot is an ordered map, so the order in which the directory yields its entries does
  // not matter. The test of `lastList_` forces the first build: an empty tree would otherwise
  // equal the initial empty snapshot and return null.
  if (lastList_ && snapshot == lastSnapshot_ && manifestPatterns == lastPatterns_) return lastList_;

  auto list = std::make_shared<FileList>();
  list->skipped = std::move(skipped);
  // Filled only with files of this snapshot and swapped in at the end, so digests of deleted files
  // do not pile up.
  std::map<std::string, CachedDigest> digests;
  for (const auto& [slashPath, seen] : snapshot) {
    Md5Digest md5{};
    const auto cached = digests_.find(slashPath);
    if (cached != digests_.end() && cached->second.seen == seen) {
      md5 = cached->second.md5;
    } else if (auto computed = Md5OfFile(root_ / slashPath)) {
      md5 = *computed;
    } else {
      list->skipped.push_back(slashPath + ": cannot be read");
      continue;
    }
    digests.emplace(slashPath, CachedDigest{seen, md5});
    ListedFile file;
    file.listPath = ToListPath(slashPath);
    file.file = root_ / slashPath;
    file.size = static_cast<std::uint32_t>(seen.size);
    std::copy_n(md5.begin(), file.tag.size(), file.tag.begin());
    file.manifest = MatchesAnyPattern(manifestPatterns, slashPath);
    file.md5 = md5;
    list->files.push_back(std::move(file));
  }
  // Byte order of the list paths; '\' and '/' sort differently, so sort again.
  std::sort(list->files.begin(), list->files.end(),
            [](const ListedFile& a, const ListedFile& b) { return a.listPath < b.listPath; });
  // Names a card takes for one file ("A.bin" and "a.bin"): the client
  // refuses a list that holds both, so the first in list order stays.
  std::map<std::string, std::string> listedAs;
  // The predicate keeps state, so it depends on the sort above having fixed which name comes
  // first. It also adds to `skipped`, and therefore has to run before the reasons are printed.
  std::erase_if(list->files, [&](const ListedFile& f) {
    std::string slashPath = f.listPath;
    std::replace(slashPath.begin(), slashPath.end(), '\\', '/');
    const auto [first, added] = listedAs.try_emplace(kr7314::CardPathKey(f.listPath), slashPath);
    if (!added) list->skipped.push_back(slashPath + ": the same file on a card as " + first->second);
    return !added;
  });
  // Reached only on a rebuild, so requests for an unchanged tree do not repeat these lines.
  for (const std::string& reason : list->skipped) {
    std::fprintf(stderr, "software file left off the list: %s\n", Printable(reason).c_str());
  }
  digests_ = std::move(digests);
  lastSnapshot_ = std::move(snapshot);
  lastPatterns_ = manifestPatterns;
  lastList_ = list;
  return list;
}

}  // namespace kr7314svc
