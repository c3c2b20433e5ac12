// Card paths through the system's own calls on the extended-length form,
// which has no length limit and no '.', '..' or '/' handling of its own.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <string_view>

#include "base/WinApiNames.h"
#include "platform/CardPaths.h"

namespace kr7314 {

namespace fs = std::filesystem;

namespace {

constexpr std::wstring_view kExtended = L"\\\\?\\";

std::error_code SystemError(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

// Asks for the size first, then reads into a buffer that long. Empty means failure, and callers
// here check for it.
std::wstring CurrentDirectory() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);  // with the ending zero
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(size, folder.data());
  if (length == 0 || length >= size) return {};  // changed in between
  folder.resize(length);
  return folder;
}

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Names of `path` after its root, with '.' and '..' resolved ('..' never
// above the root).
void AppendNames(std::wstring_view path, std::vector<std::wstring>& names) {
  // "logs\..\..\a" gives just "a": the first ".." takes "logs" away, the second finds nothing to
  // take. Doubled or trailing separators make empty names, which are dropped.
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find(L'\\', at), path.size());
    const std::wstring_view name = path.substr(at, end - at);
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != L".") {
      names.emplace_back(name);
    }
    at = end + 1;
  }
}

}  // namespace

// Turns '/' into '\', then puts the extended form together from a root and the resolved names
// after it. A relative path is first joined to the working directory and sent through again: from
// "E:\cards", "a/../b.txt" becomes "\\?\E:\cards\b.txt". A drive-relative path, or a relative one
// when the working directory cannot be read, comes back as it was given.
fs::path CardSystemPath(const fs::path& path) {
  std::wstring given = path.native();
  for (auto& c : given)
    if (c == L'/') c = L'\\';
  // Already extended: any '.' or '..' in it stays.
  if (given.starts_with(kExtended)) return fs::path(given);
  const bool driveAbsolute = given.size() >= 3 && IsDriveLetter(given[0]) && given[1] == L':' && given[2] == L'\\';
  const bool unc = given.starts_with(L"\\\\");
  if (!driveAbsolute && !unc) {
    // Relative to the working directory, or to its drive's root ("\name");
    // a drive-relative "E:name" is left to the system.
    if (given.size() >= 2 && given[1] == L':') return path;
    std::wstring base = CurrentDirectory();
    if (base.empty()) return path;
    // The prefix has to go before the join: with it the call below would return at once and leave
    // a '..' from `given` unresolved.
    if (base.starts_with(kExtended)) {
      if (base.starts_with(L"\\\\?\\UNC\\"))
        base = L"\\\\" + base.substr(8);
      else
        base = base.substr(kExtended.size());
    }
    if (given.starts_with(L"\\")) {
      // The root of the working directory's drive or share.
      if (base.starts_with(L"\\\\")) {
        const std::size_t server = base.find(L'\\', 2);
        const std::size_t share = server == std::wstring::npos ? server : base.find(L'\\', server + 1);
        base = base.substr(0, share);
      } else {
        base = base.substr(0, 2);
      }
    }
    // The join can double a separator ("E:\" and "a" give "E:\\a"); AppendNames drops the empty
    // name between.
    return CardSystemPath(fs::path(base + L"\\" + given));
  }
  std::wstring root;
  std::wstring_view rest;
  if (driveAbsolute) {
    root = std::wstring(kExtended) + given.substr(0, 2);
    rest = std::wstring_view(given).substr(3);
  } else {
    // \\server\share: both names belong to the root.
    const std::size_t server = given.find(L'\\', 2);
    // For "\\server\share\a" `server` is 8 and `share` 14, so the root becomes
    // "\\?\UNC\server\share" and the rest "a".
    const std::size_t share = server == std::wstring::npos ? server : given.find(L'\\', server + 1);
    const std::size_t rootEnd = share == std::wstring::npos ? given.size() : share;
    root = L"\\\\?\\UNC\\" + given.substr(2, rootEnd - 2);
    // When the path ends with the share, the bound keeps substr from throwing.
    rest = std::wstring_view(given).substr(std::min(rootEnd + 1, given.size()));
  }
  std::vector<std::wstring> names;
  AppendNames(rest, names);
  std::wstring out = root;
  for (const auto& name : names) out += L"\\" + name;
  if (names.empty()) out += L"\\";  // the root folder itself: "\\?\E:\"
  return fs::path(out);
}

// The entry keeps the caller's own path, not the extended one. A missing name is an answer, not an
// error; `error` is set for other failures and `size` for files alone.
CardEntry CardEntryOf(const fs::path& path) {
  CardEntry entry;
  entry.path = path;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // The attributes of the name itself: a reparse point is not followed.
  if (!::GetFileAttributesExW(CardSystemPath(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      entry.type = CardEntryType::Missing;
    } else {
      entry.type = CardEntryType::Failed;
      entry.error = SystemError(code);
    }
    return entry;
  }
  // Checked first, since a link to a folder carries the directory attribute too.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    entry.type = CardEntryType::Link;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.type = CardEntryType::Folder;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
    entry.type = CardEntryType::Other;
  } else {
    entry.type = CardEntryType::File;
    // High 1 and low 5 make 4294967301 bytes; the cast comes first because a 32-bit value cannot
    // be shifted by 32.
    entry.size = (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return entry;
}

// Entries come in the system's order, unsorted. After a failure midway the ones read so far are
// still returned, so a caller has to look at `error` before taking the list as complete.
std::vector<CardEntry> ListCardFolder(const fs::path& folder, std::error_code& error) {
  std::vector<CardEntry> entries;
  error.clear();
  const std::wstring pattern = CardSystemPath(folder).native() + L"\\*";
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    error = SystemError(::GetLastError());
    return entries;
  }
  do {
    const std::wstring_view name = found.cFileName;
    // `continue` goes to the loop's condition, so the next entry is still fetched.
    if (name == L"." || name == L"..") continue;
    CardEntry entry;
    entry.path = folder / fs::path(std::wstring(name));
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      entry.type = CardEntryType::Link;
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      entry.type = CardEntryType::Folder;
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
      entry.type = CardEntryType::Other;
    } else {
      entry.type = CardEntryType::File;
      entry.size = (static_cast<std::uintmax_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
    entries.push_back(std::move(entry));
  } while (::FindNextFileW(search, &found));
  // Read before FindClose can change it. FindNextFileW also returns zero at the plain end of the
  // folder; ERROR_NO_MORE_FILES tells that from a failure.
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) error = SystemError(code);
  return entries;
}

// False with `error` clear means nothing was there; with `error` set, the removal failed. A folder
// has to be empty, or RemoveDirectoryW refuses it.
bool RemoveCardEntry(const fs::path& path, std::error_code& error) {
  error.clear();
  const std::wstring target = CardSystemPath(path).native();
  // A link to a folder is removed as a folder, any other link as a file.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) error = SystemError(code);
    return false;
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder ? ::RemoveDirectoryW(target.c_str()) : ::DeleteFileW(target.c_str())) return true;
  error = SystemError(::GetLastError());
  return false;
}

// No result without the free bytes. The cluster size and the read-only flag are extras: when their
// query fails, the field keeps the value CardSpace starts with.
std::optional<CardSpace> CardFreeSpace() {
  // The volume the working directory is on: the drive's root or a mounted folder.
  const std::wstring here = CurrentDirectory();
  if (here.empty()) return std::nullopt;
  std::wstring volume(here.size() + MAX_PATH, L'\0');
  if (!::GetVolumePathNameW(here.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) return std::nullopt;
  volume.resize(std::wcslen(volume.c_str()));
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(here.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  CardSpace space;
  space.availableBytes = available.QuadPart;
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  // 8 sectors of 512 bytes give 4096; widened first, so the product is taken in 64 bits.
  if (::GetDiskFreeSpaceW(volume.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
    space.clusterBytes = std::uint64_t{sectorsPerCluster} * bytesPerSector;
  DWORD flags = 0;
  if (::GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
    space.readOnly = (flags & FILE_READ_ONLY_VOLUME) != 0;
  return space;
}

}  // namespace kr7314
