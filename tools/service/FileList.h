#pragma once
// A release's file list as the update answer carries it. Each entry is 284
// bytes:
//   0   248  path on the card, UTF-8, '\' separators, zero-terminated
//   248 4    size, big-endian
//   252 15   tag: the first 15 bytes of the file's MD5, so it changes
//            whenever the contents do (the client compares it as raw bytes)
//   267 1    manifest flag: 1 when a manifest pattern matched at publish
//   268 16   MD5 of the contents
// Entries are sorted by their path bytes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Digest.h"

namespace kr7314svc {

inline constexpr std::size_t kEntrySize = 284;
inline constexpr std::size_t kPathFieldSize = 248;
inline constexpr std::size_t kMaxListEntries = 0xFFFF;  // the count is 16 bits

struct ListedFile {
  std::string listPath;        // backslash form, as sent
  std::filesystem::path file;  // the object holding the bytes
  std::string sha256;          // the object's name
  std::uint32_t size = 0;
  std::array<std::uint8_t, 15> tag{};
  bool manifest = false;
  Md5Digest md5{};
};

struct FileList {
  long long release = 0;  // the release it belongs to; 0: none is active
  std::vector<ListedFile> files;
  std::string encoded;  // the entries in wire form, made once (EncodeEntries)

  // The entries in wire form, without the 4-byte header.
  std::string EncodeEntries() const;
};

// The tag of a file with digest `md5`.
std::array<std::uint8_t, 15> TagOf(const Md5Digest& md5);

}  // namespace kr7314svc
