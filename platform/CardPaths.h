#pragma once
// Reading and walking the card at any depth. Paths are relative to the card
// root (the working directory) or absolute. On Windows a plain path stops at
// 260 characters unless the system lifts the limit, and the C runtime's
// status and folder calls beneath std::filesystem take no extended-length
// path (`\\?\`): these calls go to the system with that form, made in one
// place (CardSystemPath). Elsewhere they are std::filesystem's.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace kr7314 {

// The path to give to a stream or a library that opens the file itself: on
// Windows its absolute extended-length form ("\\?\E:\dir\name",
// "\\?\UNC\server\share\name"; '.' and '..' resolved, as the system does not
// for that form), elsewhere `path` itself.
std::filesystem::path CardSystemPath(const std::filesystem::path& path);

enum class CardEntryType {
  Missing,
  File,  // a regular file
  Folder,
  Link,    // a symbolic link (on Windows any reparse point), never followed
  Other,   // a pipe, a device, a socket
  Failed,  // the system could not tell (the error says why)
};

struct CardEntry {
  std::filesystem::path path;  // as given, or the folder's path and the entry's name
  CardEntryType type = CardEntryType::Missing;
  std::uintmax_t size = 0;  // of a file
  std::error_code error;
};

// What `path` itself is.
CardEntry CardEntryOf(const std::filesystem::path& path);

// The entries of `folder` ("." and ".." left out), in no particular order.
// `error` is set when the folder cannot be read.
std::vector<CardEntry> ListCardFolder(const std::filesystem::path& folder, std::error_code& error);

// Removes a file or an empty folder (a link itself, not what it names).
bool RemoveCardEntry(const std::filesystem::path& path, std::error_code& error);

// The room on the card's file system (the working directory's).
struct CardSpace {
  std::uint64_t availableBytes = 0;  // what this user may still write
  std::uint64_t clusterBytes = 0;    // the unit a file's size is rounded up to (0: not known)
  bool readOnly = false;             // mounted read-only, or the card's lock switch is set
};
// Nothing when the system cannot tell.
std::optional<CardSpace> CardFreeSpace();

}  // namespace kr7314
