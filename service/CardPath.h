#pragma once
// A file path from the service's list, checked so that it names a file inside
// the card root and split into its folder names and file name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr7314 {

struct CardPath {
  std::vector<std::string> folders;  // from the card root down
  std::string fileName;
  std::string Joined() const;  // "a/b/c.bin", for opening with the standard library
};

// `field` is the raw path field (backslash separators, zero-terminated within
// the field). Refuses a field without its zero byte and every path that
// CheckCardPath (base/CardNames.h) refuses: empty or absolute paths, drive
// letters, empty, "." or ".." components, control characters, and the files
// the client manages itself. A '/' separates names as a backslash does, as it
// would on the unit's own file system.
std::optional<CardPath> ParseCardPath(std::string_view field);

// The text of a zero-terminated path field (all of it when there is no zero).
std::string_view PathFieldText(std::string_view field);

}  // namespace kr7314
