#pragma once
// The software tree (software/ in the data folder) and the file list built
// from it. Each entry of the list is 284 bytes:
//   0   248  path below software/, UTF-8, '\' separators, zero-terminated
//   248 4    size, big-endian
//   252 15   tag: the first 15 bytes of the file's MD5, so it changes
//            whenever the contents do (the client compares it as raw bytes)
//   267 1    manifest flag: 1 when a manifest pattern matches, else 0
//   268 16   MD5 of the contents
// Entries are sorted by their path bytes, so a list is stable while the tree
// does not change.
//
// Each request for the list takes a cheap snapshot of the tree (paths, sizes,
// modification times); the list is rebuilt only when that snapshot or the
// manifest patterns differ from the last build, and a file's MD5 is computed
// again only when its size or modification time changed.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Digest.h"

namespace kr7314svc {

inline constexpr std::size_t kEntrySize = 284;
inline constexpr std::size_t kPathFieldSize = 248;

struct ListedFile {
  std::string listPath;             // backslash form, as sent
  std::filesystem::path file;       // on disk
  std::uint32_t size = 0;
  std::array<std::uint8_t, 15> tag{};
  bool manifest = false;
  Md5Digest md5{};
};

struct FileList {
  std::vector<ListedFile> files;
  // Files left out, with the reason (empty files cannot be delivered, paths
  // that do not fit the path field, sizes of 4 GiB or more, ...).
  std::vector<std::string> skipped;

  // The entries in wire form, without the 4-byte header.
  std::string EncodeEntries() const;
};

class FileCatalog {
 public:
  explicit FileCatalog(std::filesystem::path softwareRoot);

  // The list for the tree as it is now; rebuilt only when something changed.
  std::shared_ptr<const FileList> Current(const std::vector<std::string>& manifestPatterns);

 private:
  struct Seen {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type mtime;
    bool operator==(const Seen&) const = default;
  };
  using Snapshot = std::map<std::string, Seen>;  // keyed by '/' path
  struct CachedDigest {
    Seen seen;
    Md5Digest md5{};
  };

  Snapshot Scan(std::vector<std::string>& skipped) const;

  std::filesystem::path root_;
  std::mutex mutex_;
  Snapshot lastSnapshot_;
  std::vector<std::string> lastPatterns_;
  std::shared_ptr<const FileList> lastList_;
  std::map<std::string, CachedDigest> digests_;
};

}  // namespace kr7314svc
