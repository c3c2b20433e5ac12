/*
 * Opens a disk file for reading at given offsets or for appending, and refuses folders, links and
 * devices. Open checks the handle it has just obtained rather than the path, so the file checked
 * is the file used later. The handle is kept only once that check has passed; until then Size,
 * ReadAt and Append answer ERROR_INVALID_HANDLE. Failures come back as system error codes, and
 * long transfers are split into calls of at most 1 GiB.
 */
#include "platform/RegularFile.h"

#include "platform/win32/UniqueHandle.h"

namespace kr7314 {

struct RegularFile::Handle {
  UniqueHandle file;
};

namespace {

// One call moves at most this much: a DWORD counts the bytes.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

std::error_code SystemError(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

// A disk file that is no folder and no reparse point (a link, a junction).
std::error_code CheckRegular(HANDLE file) {
  if (::GetFileType(file) != FILE_TYPE_DISK) return SystemError(ERROR_CANT_ACCESS_FILE);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return SystemError(::GetLastError());
  // Tested before the folder bit, because a junction carries both: it is reported as
  // ERROR_CANT_ACCESS_FILE, not as a folder.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return SystemError(ERROR_CANT_ACCESS_FILE);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return SystemError(ERROR_ACCESS_DENIED);
  return {};
}

}  // namespace

// Defaulted below the definition of Handle, since destroying one needs the complete type.
RegularFile::RegularFile() = default;
RegularFile::~RegularFile() = default;
RegularFile::RegularFile(RegularFile&& other) noexcept = default;
RegularFile& RegularFile::operator=(RegularFile&& other) noexcept = default;

std::error_code RegularFile::Open(const std::filesystem::path& path, Access access) {
  // The earlier file is let go first, so after a failed Open the object holds none.
  m_handle.reset();
  // The reparse point itself is opened, never what it points to, and then refused.
  const bool read = access == Access::Read;
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes the system put every write at the end of the
  // file; FILE_READ_ATTRIBUTES is added because CheckRegular queries the handle. Appending creates
  // a missing file, reading does not.
  UniqueHandle file(::CreateFileW(path.c_str(), read ? GENERIC_READ : FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  read ? OPEN_EXISTING : OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return SystemError(::GetLastError());
  if (const std::error_code error = CheckRegular(file.get())) return error;
  m_handle = std::make_unique<Handle>(Handle{std::move(file)});
  return {};
}

std::error_code RegularFile::Size(std::uint64_t& size) const {
  if (!m_handle) return SystemError(ERROR_INVALID_HANDLE);
  LARGE_INTEGER bytes{};
  if (!::GetFileSizeEx(m_handle->file.get(), &bytes)) return SystemError(::GetLastError());
  size = static_cast<std::uint64_t>(bytes.QuadPart);
  return {};
}

// Fills the buffer unless the file ends first: a short `got` with no error means the end was
// reached. After an error `got` still counts the bytes read before it.
std::error_code RegularFile::ReadAt(std::uint64_t offset, std::span<char> buffer, std::size_t& got) const {
  got = 0;
  if (!m_handle) return SystemError(ERROR_INVALID_HANDLE);
  while (got < buffer.size()) {
    const std::uint64_t at = offset + got;
    // The position travels with each call, split in two halves: 0x100000005 becomes OffsetHigh 1
    // and Offset 5.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = buffer.size() - got;
    const auto ask = static_cast<DWORD>(left < kMostPerCall ? left : kMostPerCall);
    DWORD n = 0;
    if (!::ReadFile(m_handle->file.get(), buffer.data() + got, ask, &n, &where)) {
      const DWORD code = ::GetLastError();
      // With an OVERLAPPED given, a read starting at the end fails with this code instead of
      // succeeding with 0 bytes.
      if (code == ERROR_HANDLE_EOF) break;
      return SystemError(code);
    }
    if (n == 0) break;
    got += n;
  }
  return {};
}

// Not all or nothing: when a later call fails, the bytes already written stay in the file.
std::error_code RegularFile::Append(std::string_view bytes) {
  if (!m_handle) return SystemError(ERROR_INVALID_HANDLE);
  while (!bytes.empty()) {
    const auto ask = static_cast<DWORD>(bytes.size() < kMostPerCall ? bytes.size() : kMostPerCall);
    DWORD n = 0;
    if (!::WriteFile(m_handle->file.get(), bytes.data(), ask, &n, nullptr)) return SystemError(::GetLastError());
    // Without this a call that succeeds but writes nothing would repeat forever.
    if (n == 0) return SystemError(ERROR_WRITE_FAULT);
    bytes.remove_prefix(n);
  }
  return {};
}

}  // namespace kr7314
