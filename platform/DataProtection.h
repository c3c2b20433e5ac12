#pragma once
// The user's own data protection: bytes become an opaque block that only the
// same user (the same per-user key) can turn back. Used for the password kept
// on the card.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kr7314 {

// Protects `plain` under the key in `keyFolder`, creating the folder and the
// key, private to the user, on first use. Nothing when the key cannot be had.
// On Windows the system keeps the user's key (DPAPI) and `keyFolder` is
// ignored: these are the same as the overloads without it.
std::optional<std::string> ProtectData(std::string_view plain, const std::filesystem::path& keyFolder);

// Turns a block made by ProtectData back into its bytes. Nothing when the key
// is missing or unreadable, or the block is not one made under that key
// (another key, a changed or truncated block). Never creates a key.
std::optional<std::string> UnprotectData(std::string_view blob, const std::filesystem::path& keyFolder);

// Whether `blob` starts the way every block made by ProtectData starts, whether
// or not it can still be turned back: a block that does but will not turn back
// was made under a key this user no longer has.
bool LooksProtected(std::string_view blob);

// The same under the current user's key.
std::optional<std::string> ProtectData(std::string_view plain);
std::optional<std::string> UnprotectData(std::string_view blob);

// Why no block could be made, for the one who has to act on it: the place
// that keeps the user's key (on POSIX its key file; empty on Windows, where
// the system keeps it) and the system's error there (a full or read-only
// file system, a folder of another user's).
struct KeyStoreError {
  std::filesystem::path place;
  std::error_code error;
};
std::optional<std::string> ProtectData(std::string_view plain, KeyStoreError& error);
std::optional<std::string> ProtectData(std::string_view plain, const std::filesystem::path& keyFolder,
                                       KeyStoreError& error);

}  // namespace kr7314
