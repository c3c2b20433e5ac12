/*
 * Reserves the file system root and, when it is known, the user's home folder, and names no
 * program card folder.
 */
#include "platform/CardPlaces.h"
#include "platform/UserFolders.h"

namespace kr7314 {

std::vector<ReservedFolder> FoldersNeverCards() {
  std::vector<ReservedFolder> reserved{{"/", ReservedFolderKind::FileSystemRoot}};
  if (const auto home = UserHomeFolder()) reserved.push_back({*home, ReservedFolderKind::Home});
  return reserved;
}

std::optional<std::filesystem::path> ProgramCardFolder() { return std::nullopt; }

}  // namespace kr7314
