/*
 * Lists the system's and the user's own folders, each tagged with its kind, and finds the running
 * program's folder when that folder is the root of a volume. The two answers share no state and
 * can be asked for in any order. A folder the system cannot name is left out of the list, and a
 * program path or volume that cannot be told gives no program folder.
 */
#include <windows.h>

#include <string>

#include "base/WinApiNames.h"
#include "platform/CardPlaces.h"
#include "platform/ProgramPath.h"
#include "platform/UserFolders.h"

namespace kr7314 {

namespace {

// The Windows folder, as the system names it for every user.
std::optional<std::filesystem::path> WindowsFolder() {
  std::wstring folder(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const UINT length = ::GetSystemWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0) return std::nullopt;
    if (length < folder.size()) {
      folder.resize(length);
      return std::filesystem::path(folder);
    }
    // Too small a buffer: `length` is then the size needed, ending zero included.
    folder.resize(length);
  }
  return std::nullopt;
}

// The root of the volume `path` lies on ("E:\", "\\server\share\", a mount
// point), with its trailing separator; empty when the system cannot tell.
std::wstring VolumeRoot(const std::wstring& path) {
  std::wstring root(path.size() + MAX_PATH, L'\0');
  if (!::GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) return {};
  root.resize(std::wcslen(root.c_str()));
  return root;
}

std::wstring WithSeparator(std::wstring path) {
  if (!path.empty() && path.back() != L'\\') path.push_back(L'\\');
  return path;
}

}  // namespace

std::vector<ReservedFolder> FoldersNeverCards() {
  std::vector<ReservedFolder> reserved;
  if (const auto windows = WindowsFolder()) {
    reserved.push_back({windows->root_path(), ReservedFolderKind::SystemDrive});
    reserved.push_back({*windows, ReservedFolderKind::SystemFolder});
  }
  if (const auto profile = UserHomeFolder()) reserved.push_back({*profile, ReservedFolderKind::Home});
  return reserved;
}

// "E:\app.exe" gives "E:\", which is its volume's root; "E:\bin\app.exe" gives nothing, as
// "E:\bin\" differs from "E:\". Both sides need their trailing separator for this comparison,
// which ignores case.
std::optional<std::filesystem::path> ProgramCardFolder() {
  const std::wstring program = RunningProgramPath();
  if (program.empty()) return std::nullopt;
  const std::wstring folder = WithSeparator(std::filesystem::path(program).parent_path().wstring());
  const std::wstring root = VolumeRoot(folder);
  if (root.empty() || ::CompareStringOrdinal(root.c_str(), -1, folder.c_str(), -1, TRUE) != CSTR_EQUAL)
    return std::nullopt;
  return std::filesystem::path(folder);
}

}  // namespace kr7314
