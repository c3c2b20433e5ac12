#pragma once
// Where the unit's card can and cannot be on this system. The client writes
// the unit's software into the card and deletes its logs, so the folders the
// system and the user keep their own things in are never taken for one.
#include <filesystem>
#include <optional>
#include <vector>

namespace kr7314 {

enum class ReservedFolderKind {
  FileSystemRoot,  // POSIX "/"
  Home,            // the user's home folder or profile
  SystemDrive,     // Windows: the root of the drive Windows runs from
  SystemFolder,    // Windows: the Windows folder
};

struct ReservedFolder {
  std::filesystem::path path;
  ReservedFolderKind kind;
};

// Folders that are never the card: on POSIX "/" and the home folder; on
// Windows the system drive's root, the Windows folder and the user's profile.
// A folder the system does not name is left out.
std::vector<ReservedFolder> FoldersNeverCards();

// The card this program is kept on: on Windows the running program's folder
// when that is the root of a drive or share (kr7314.exe in the card's root,
// where the unit keeps it). Nothing on POSIX, where the program is installed
// apart from the cards it updates, and nothing for a program in an ordinary
// folder (a download folder is not a card for holding the program).
std::optional<std::filesystem::path> ProgramCardFolder();

}  // namespace kr7314
