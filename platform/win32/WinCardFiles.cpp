// Card files through handles that never follow a reparse point (a symbolic
// link or junction). Each folder on the way stays open without delete
// sharing while the file is written, so nobody can swap it for a link.
// A file's bytes go through the cache and are flushed once (FlushFileBuffers)
// before it is renamed into place with MOVEFILE_WRITE_THROUGH: written through
// piece by piece, every small write of a download would wait for the card.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "base/CardNames.h"
#include "base/DeviceNames.h"
#include "base/Text.h"
#include "base/WinApiNames.h"
#include "platform/CardFiles.h"
#include "platform/CardPaths.h"
#include "platform/win32/UniqueHandle.h"

namespace kr7314 {

namespace {

// One name, nothing Windows would read as a path, a stream, a device or
// (trailing dots and blanks are dropped) another name.
bool IsPlainName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  if (name.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) return false;
  if (std::any_of(name.begin(), name.end(), [](wchar_t c) { return c < 0x20; })) return false;
  if (name.back() == L'.' || name.back() == L' ') return false;
  return !IsWindowsDeviceName(name);
}

// The working directory in the form that lifts the path length limit.
std::wstring CardRoot() {
  std::wstring root(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(root.size()), root.data());
    if (length == 0) return {};
    if (length < root.size()) {
      root.resize(length);
      break;
    }
    root.resize(length);
  }
  if (root.starts_with(L"\\\\?\\")) return root;
  if (root.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + root.substr(2);
  return L"\\\\?\\" + root;
}

std::error_code SystemError(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

// `folder` and one name below it. A drive or share root already ends in a
// separator ("\\?\E:\"); a second one would name another path.
std::wstring Below(const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && folder.back() == L'\\') return folder + name;
  return folder + L"\\" + name;
}

enum class Opened { Folder, Missing, ReparsePoint, NotAFolder, Failed };

// Opens `path` itself, never what a reparse point there points to, and says
// what it is; `error` gets the system's error when it is no folder.
Opened OpenFolder(const std::wstring& path, UniqueHandle& out, std::error_code& error) {
  UniqueHandle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) {
    const DWORD code = ::GetLastError();
    error = SystemError(code);
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? Opened::Missing : Opened::Failed;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info)) {
    error = SystemError(::GetLastError());
    return Opened::Failed;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    error = SystemError(ERROR_CANT_ACCESS_FILE);
    return Opened::ReparsePoint;
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = SystemError(ERROR_DIRECTORY);  // "The directory name is invalid."
    return Opened::NotAFolder;
  }
  out = std::move(handle);
  return Opened::Folder;
}

// The folders, held open from the root down; the path of the last one.
struct OpenFolders {
  std::wstring path;
  std::vector<UniqueHandle> held;
};

CardWriteResult Open(std::span<const std::string> folders, bool create, OpenFolders& out, CardWriteError& error) {
  const CardWriteResult failed = create ? CardWriteResult::FolderFailed : CardWriteResult::CreateFailed;
  out.path = CardRoot();
  if (out.path.empty()) {
    error = {failed, SystemError(::GetLastError()), "."};
    return failed;
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const auto fail = [&](CardWriteResult result, std::error_code code) {
      error = {result, code, CardRelativePath(folders.first(i + 1))};
      return result;
    };
    const std::wstring name = text::FromUtf8(folders[i]);
    if (!IsPlainName(name)) return fail(CardWriteResult::Refused, SystemError(ERROR_INVALID_NAME));
    out.path = Below(out.path, name);
    UniqueHandle handle;
    std::error_code openError;
    Opened opened = OpenFolder(out.path, handle, openError);
    if (opened == Opened::Missing && create) {
      if (!::CreateDirectoryW(out.path.c_str(), nullptr)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_ALREADY_EXISTS) return fail(CardWriteResult::FolderFailed, SystemError(code));
      }
      opened = OpenFolder(out.path, handle, openError);
    }
    if (opened == Opened::ReparsePoint) return fail(CardWriteResult::Refused, openError);
    if (opened != Opened::Folder) return fail(failed, openError);
    out.held.push_back(std::move(handle));
  }
  return CardWriteResult::Ok;
}

// A name of the same folder that no other writer picks: "." and the file's
// name (cut to 64 units, never inside a surrogate pair) and a random tag.
std::wstring TemporaryName(const std::wstring& name, std::string_view identity) {
  std::size_t keep = std::min<std::size_t>(name.size(), 64);
  if (keep < name.size() && name[keep - 1] >= 0xD800 && name[keep - 1] <= 0xDBFF) --keep;
  std::random_device random;
  const unsigned long long tag = (static_cast<unsigned long long>(random()) << 32) | random();
  wchar_t hex[17] = {};
  for (int i = 15; i >= 0; --i) hex[15 - i] = L"0123456789abcdef"[(tag >> (4 * i)) & 0xF];
  const std::wstring what = IsTemporaryIdentity(identity) ? text::FromUtf8(identity) + L"-" : std::wstring();
  return L"." + name.substr(0, keep) + L".kr7314-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + what + hex +
         L".tmp";
}

// An exclusive lock on every byte the file can have; false when another
// handle holds one.
bool LockWholeFile(HANDLE file) {
  OVERLAPPED from{};
  return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from) != 0;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A user's read-only attribute is no lock on the unit's card: the file is
// replaced as on POSIX, where a file's own mode does not keep it. Only the
// attribute of a plain file is cleared, never a folder's or a link's.
bool ClearReadOnly(const std::wstring& path) {
  const UniqueHandle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FILE_BASIC_INFO info{};
  if (!file.valid() || !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &info, sizeof info)) return false;
  constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (!(info.FileAttributes & FILE_ATTRIBUTE_READONLY) || (info.FileAttributes & kNotPlain)) return false;
  FILE_BASIC_INFO changed{};  // times of 0 stay as they are
  changed.FileAttributes = info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (changed.FileAttributes == 0) changed.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(file.get(), FileBasicInfo, &changed, sizeof changed) != 0;
}

bool ReplaceWith(const std::wstring& temporary, const std::wstring& target) {
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (::MoveFileExW(temporary.c_str(), target.c_str(), kFlags)) return true;
  const DWORD refusal = ::GetLastError();
  if (refusal == ERROR_ACCESS_DENIED && ClearReadOnly(target))
    return ::MoveFileExW(temporary.c_str(), target.c_str(), kFlags) != 0;
  ::SetLastError(refusal);  // the move's own error, for the one who reads it
  return false;
}

// Removes the plain file at `systemPath` unless a writer holds its lock.
bool RemoveUnlockedFile(const std::wstring& systemPath) {
  // Opened without sharing: a writer's own handle (which shares nothing)
  // makes this fail, and none can open the file while it is checked.
  const UniqueHandle file(::CreateFileW(systemPath.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      !LockWholeFile(file.get()))
    return false;
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove) != 0;
}

// A folder of the stale-file walk: where its path ends, and its folders
// still to visit.
struct WalkFolder {
  std::size_t pathLength = 0;
  std::vector<std::wstring> pending;
};

constexpr std::size_t kListingBufferBytes = 64 * 1024;

// Reads the folder at `path` through a handle of its own, which keeps it (and
// so the folders above it) from being moved or swapped for a junction while
// its stale temporary files are removed; its folders are noted. Each entry is
// taken from `budget`. False for a reparse point or what cannot be read.
bool ReadWalkFolder(const std::wstring& path, WalkFolder& folder, std::vector<std::byte>& buffer, std::size_t& budget,
                    int& removed) {
  const UniqueHandle dir(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!dir.valid() || !::GetFileInformationByHandle(dir.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  auto listing = FileIdBothDirectoryRestartInfo;
  while (budget > 0 &&
         ::GetFileInformationByHandleEx(dir.get(), listing, buffer.data(), static_cast<DWORD>(buffer.size()))) {
    listing = FileIdBothDirectoryInfo;
    for (std::size_t at = 0; budget > 0;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        --budget;
        const DWORD attributes = entry->FileAttributes;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          // a link or junction: never crossed, never removed
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
          folder.pending.emplace_back(name);
        } else if (WriterOfTemporaryFile(text::ToUtf8(std::wstring(name))) &&
                   RemoveUnlockedFile(Below(path, std::wstring(name)))) {
          ++removed;  // a locked one is being written now
        }
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  return true;
}

}  // namespace

CardWriteResult EnsureCardFolders(std::span<const std::string> folders, CardWriteError& error) {
  OpenFolders opened;
  return Open(folders, true, opened, error);
}

struct CardFileWriter::State {
  OpenFolders folder;  // held open while the file is written
  UniqueHandle file;
  std::wstring temporary;
  std::wstring target;
  std::filesystem::path path;  // card-relative, for errors
  std::uint64_t written = 0;
  bool spoiled = false;
};

CardFileWriter::CardFileWriter() = default;

CardFileWriter::~CardFileWriter() { Abort(); }

CardFileWriter::CardFileWriter(CardFileWriter&& other) noexcept
    : m_state(std::move(other.m_state)), m_lastError(std::move(other.m_lastError)) {}

CardFileWriter& CardFileWriter::operator=(CardFileWriter&& other) noexcept {
  if (this != &other) {
    Abort();
    m_state = std::move(other.m_state);
    m_lastError = std::move(other.m_lastError);
  }
  return *this;
}

CardWriteResult CardFileWriter::Resume(std::span<const std::string> folders, const std::string& name,
                                       std::string_view identity, std::uint64_t below) {
  const std::wstring wideName = text::FromUtf8(name);
  if (!IsPlainName(wideName) || !IsTemporaryIdentity(identity) || below == 0) return CardWriteResult::CreateFailed;
  auto state = std::make_unique<State>();
  CardWriteError ignored;
  if (kr7314::Open(folders, false, state->folder, ignored) != CardWriteResult::Ok) return CardWriteResult::CreateFailed;
  std::vector<std::wstring> candidates;
  {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = Below(state->folder.path, L".*.tmp");
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return CardWriteResult::CreateFailed;
    do {
      constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
      if ((found.dwFileAttributes & kNotPlain) == 0 && IsTemporaryFileOf(text::ToUtf8(found.cFileName), name, identity))
        candidates.emplace_back(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  std::uint64_t best = 0;
  for (const std::wstring& candidate : candidates) {
    // No sharing: a live writer's handle makes this fail, as it does the clean-up's.
    const std::wstring systemPath = Below(state->folder.path, candidate);
    UniqueHandle file(::CreateFileW(systemPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !::GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0)
      continue;
    const auto bytes = static_cast<std::uint64_t>(size.QuadPart);
    if (bytes >= below || (state->file.valid() && bytes <= best)) continue;
    LARGE_INTEGER end{};
    if (!LockWholeFile(file.get()) || !::SetFilePointerEx(file.get(), LARGE_INTEGER{}, &end, FILE_END)) continue;
    best = bytes;
    state->file = std::move(file);  // a shorter one found before is let go
    state->temporary = systemPath;
  }
  if (!state->file.valid()) return CardWriteResult::CreateFailed;
  Abort();
  m_lastError = {};
  state->target = Below(state->folder.path, wideName);
  state->path = CardRelativePath(folders, name);
  state->written = best;
  m_state = std::move(state);
  return CardWriteResult::Ok;
}

std::uint64_t CardFileWriter::Written() const { return m_state ? m_state->written : 0; }

bool CardFileWriter::ReadBack(const std::function<bool(std::string_view)>& sink) {
  if (!m_state || m_state->spoiled) return false;
  HANDLE file = m_state->file.get();
  if (!::SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return false;
  std::vector<char> block(256 * 1024);
  std::uint64_t at = 0;
  bool whole = true;
  while (whole && at < m_state->written) {
    const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(block.size(), m_state->written - at));
    DWORD got = 0;
    whole = ::ReadFile(file, block.data(), want, &got, nullptr) && got > 0 && sink(std::string_view(block.data(), got));
    at += got;
  }
  // Appending goes on at the end, whatever was read.
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(m_state->written);
  return ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && whole;
}

bool CardFileWriter::Restart() {
  if (!m_state || m_state->spoiled) return false;
  if (!::SetFilePointerEx(m_state->file.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(m_state->file.get())) {
    m_lastError = {CardWriteResult::WriteFailed, SystemError(::GetLastError()), m_state->path};
    m_state->spoiled = true;
    return false;
  }
  m_state->written = 0;
  return true;
}

void CardFileWriter::Keep() {
  if (!m_state) return;
  if (m_state->spoiled) {
    Abort();  // what it holds is not known to be the answer's bytes
    return;
  }
  const std::unique_ptr<State> state = std::move(m_state);
  state->file.Close();  // the lock goes with it
}

CardWriteResult CardFileWriter::Open(std::span<const std::string> folders, const std::string& name,
                                     std::string_view identity) {
  Abort();
  m_lastError = {};
  const std::wstring wideName = text::FromUtf8(name);
  if (!IsPlainName(wideName)) {
    m_lastError = {CardWriteResult::Refused, SystemError(ERROR_INVALID_NAME), CardRelativePath(folders, name)};
    return m_lastError.result;
  }
  auto state = std::make_unique<State>();
  if (const auto r = kr7314::Open(folders, false, state->folder, m_lastError); r != CardWriteResult::Ok) return r;
  DWORD createError = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 16 && !state->file.valid(); ++attempt) {
    state->temporary = Below(state->folder.path, TemporaryName(wideName, identity));
    state->file = UniqueHandle(::CreateFileW(state->temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    createError = state->file.valid() ? ERROR_SUCCESS : ::GetLastError();
    if (!state->file.valid() && createError != ERROR_FILE_EXISTS) break;
  }
  // The writer's lock, which tells a clean-up that the file is being written.
  // Nobody else can have opened the file (no sharing), so it is always had.
  if (state->file.valid() && !LockWholeFile(state->file.get())) {
    createError = ::GetLastError();
    state->file.Close();
    ::DeleteFileW(state->temporary.c_str());
  }
  if (!state->file.valid()) {
    m_lastError = {CardWriteResult::CreateFailed, SystemError(createError), CardRelativePath(folders, name)};
    return m_lastError.result;
  }
  state->target = Below(state->folder.path, wideName);
  state->path = CardRelativePath(folders, name);
  m_state = std::move(state);
  return CardWriteResult::Ok;
}

bool CardFileWriter::IsOpen() const { return m_state != nullptr; }

bool CardFileWriter::Append(std::string_view bytes) {
  if (!m_state || m_state->spoiled) return false;
  if (!WriteAll(m_state->file.get(), bytes)) {
    // A write that takes nothing without an error: the device is full.
    const DWORD code = ::GetLastError();
    m_lastError = {CardWriteResult::WriteFailed, SystemError(code != ERROR_SUCCESS ? code : ERROR_DISK_FULL),
                   m_state->path};
    m_state->spoiled = true;
  } else {
    m_state->written += bytes.size();
  }
  return !m_state->spoiled;
}

CardWriteResult CardFileWriter::Commit(Durability) {
  if (!m_state) return CardWriteResult::CreateFailed;
  const std::unique_ptr<State> state = std::move(m_state);
  const bool flushed = !state->spoiled && ::FlushFileBuffers(state->file.get());
  const DWORD flushError = flushed || state->spoiled ? ERROR_SUCCESS : ::GetLastError();
  const bool closed = state->file.Close();
  const DWORD closeError = closed ? ERROR_SUCCESS : ::GetLastError();
  if (!flushed || !closed) {
    ::DeleteFileW(state->temporary.c_str());
    if (!state->spoiled)
      m_lastError = {CardWriteResult::WriteFailed, SystemError(flushError != ERROR_SUCCESS ? flushError : closeError),
                     state->path};
    return CardWriteResult::WriteFailed;
  }
  if (!ReplaceWith(state->temporary, state->target)) {
    m_lastError = {CardWriteResult::CreateFailed, SystemError(::GetLastError()), state->path};
    ::DeleteFileW(state->temporary.c_str());
    return CardWriteResult::CreateFailed;
  }
  return CardWriteResult::Ok;
}

void CardFileWriter::Abort() {
  if (!m_state) return;
  const std::unique_ptr<State> state = std::move(m_state);
  state->file.Close();
  ::DeleteFileW(state->temporary.c_str());
}

bool RemoveUnlockedCardFile(const std::filesystem::path& path) {
  return RemoveUnlockedFile(CardSystemPath(path).native());
}

int RemoveStaleCardTemporaryFiles() {
  int removed = 0;
  std::size_t budget = kMaxStaleWalkEntries;
  // One path, grown and cut back as the walk goes down and up: each folder
  // keeps only where its path ends.
  std::wstring path = CardRoot();
  if (path.empty()) return removed;
  std::vector<WalkFolder> chain(1);
  chain.back().pathLength = path.size();
  std::vector<std::byte> buffer(kListingBufferBytes);
  if (!ReadWalkFolder(path, chain.back(), buffer, budget, removed)) return removed;
  while (budget > 0 && !chain.empty()) {
    if (chain.back().pending.empty()) {
      chain.pop_back();
      continue;
    }
    const std::wstring name = std::move(chain.back().pending.back());
    chain.back().pending.pop_back();
    if (chain.size() > kMaxStaleWalkDepth) continue;
    path.resize(chain.back().pathLength);
    path = Below(path, name);
    WalkFolder folder;
    folder.pathLength = path.size();
    if (!ReadWalkFolder(path, folder, buffer, budget, removed)) continue;  // passed over
    chain.push_back(std::move(folder));
  }
  return removed;
}

// Every file above was flushed to the card before it was moved into place.
void SyncCard() {}

}  // namespace kr7314
