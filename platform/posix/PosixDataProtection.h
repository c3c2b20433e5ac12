#pragma once
// Where the current user's data-protection key lives on POSIX systems.
#include <filesystem>
#include <functional>
#include <optional>

namespace kr7314 {

// Decided from `getenv`: $XDG_DATA_HOME/kr7314 when XDG_DATA_HOME is an
// absolute path, else $HOME/.local/share/kr7314 when HOME is; nothing
// otherwise.
std::optional<std::filesystem::path> DataProtectionFolderFromEnvironment(
    const std::function<const char*(const char*)>& getenv);

}  // namespace kr7314
