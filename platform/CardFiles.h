#pragma once
// Writing files on the card, named relative to the card root (the working
// directory) as a list of folder names and a file name. Writing never follows
// a symbolic link and never leaves a half-written file: the bytes go to a
// temporary file in the same folder, which is then renamed into place.
#include <span>
#include <string>
#include <string_view>

namespace kr7314 {

enum class CardWriteResult {
  Ok,
  Refused,       // a name on the way is a symbolic link, ".", ".." or not a plain name
  FolderFailed,  // a folder could not be created (or something else is in its place)
  CreateFailed,  // the file could not be created
  WriteFailed,   // fewer bytes reached the card than were given
};

// Creates every missing folder of `folders`, from the card root down.
CardWriteResult EnsureCardFolders(std::span<const std::string> folders);

// Replaces folders/name with `bytes`; the folders must exist.
CardWriteResult WriteCardFile(std::span<const std::string> folders, const std::string& name,
                              std::string_view bytes);

// Flushes everything written to the card's file system to the card.
void SyncCard();

}  // namespace kr7314
