#pragma once
// The current user's own folders, which the program uses beside the card.
#include <filesystem>
#include <optional>

namespace kr7314 {

// The user's home folder (the user profile on Windows); nothing when the
// system names none.
std::optional<std::filesystem::path> UserHomeFolder();

// Where this program keeps what it records about its runs: on POSIX
// $XDG_STATE_HOME/kr7314 when that is an absolute path, else
// ~/.local/state/kr7314; on Windows %LOCALAPPDATA%\kr7314. Only named here,
// not created.
std::optional<std::filesystem::path> UserStateFolder();

}  // namespace kr7314
