/*
 * Finds the user's home and state folders, taking an absolute path from the environment first and
 * the account's entry or the home folder next; neither folder is created or checked for existence.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/UserFolders.h"

namespace kr7314 {

namespace {

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

}  // namespace

std::optional<std::filesystem::path> UserHomeFolder() {
  if (const char* home = std::getenv("HOME"); IsAbsolute(home)) return std::filesystem::path(home);
  // No usable HOME (a service, an emptied environment): the account's entry.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user id without an entry returns 0 and leaves found null, so both are checked.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !IsAbsolute(found->pw_dir))
    return std::nullopt;
  // pw_dir points into buffer, so the path must copy it before returning.
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> UserStateFolder() {
  // A relative XDG_STATE_HOME is invalid and ignored.
  if (const char* state = std::getenv("XDG_STATE_HOME"); IsAbsolute(state))
    return std::filesystem::path(state) / "kr7314";
  const auto home = UserHomeFolder();
  if (!home) return std::nullopt;
  return *home / ".local" / "state" / "kr7314";
}

}  // namespace kr7314
