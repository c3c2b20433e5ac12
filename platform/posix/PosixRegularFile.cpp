#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/RegularFile.h"
#include "platform/posix/UniqueFd.h"

namespace kr7314 {

struct RegularFile::Handle {
  UniqueFd fd;
};

namespace {

std::error_code LastError() { return {errno, std::system_category()}; }

constexpr mode_t kUserOnly = S_IRUSR | S_IWUSR;

}  // namespace

RegularFile::RegularFile() = default;
RegularFile::~RegularFile() = default;
RegularFile::RegularFile(RegularFile&& other) noexcept = default;
RegularFile& RegularFile::operator=(RegularFile&& other) noexcept = default;

std::error_code RegularFile::Open(const std::filesystem::path& path, Access access) {
  m_handle.reset();
  // Not blocking: a pipe in the file's place neither waits for its other end
  // on open (a writer without a reader fails with ENXIO) nor is used after it.
  constexpr int kCommon = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int flags = access == Access::Read ? O_RDONLY | kCommon : O_WRONLY | O_APPEND | O_CREAT | kCommon;
  UniqueFd fd(::open(path.c_str(), flags, kUserOnly));
  if (!fd.valid()) return LastError();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  // The user's records are nobody else's business; a file system without
  // permissions (FAT) refuses this and is written all the same.
  if (access == Access::Append && (st.st_mode & 07777) != kUserOnly) (void)::fchmod(fd.get(), kUserOnly);
  m_handle = std::make_unique<Handle>(Handle{std::move(fd)});
  return {};
}

std::error_code RegularFile::Size(std::uint64_t& size) const {
  if (!m_handle) return std::make_error_code(std::errc::bad_file_descriptor);
  struct stat st {};
  if (::fstat(m_handle->fd.get(), &st) != 0) return LastError();
  size = static_cast<std::uint64_t>(st.st_size);
  return {};
}

std::error_code RegularFile::ReadAt(std::uint64_t offset, std::span<char> buffer, std::size_t& got) const {
  got = 0;
  if (!m_handle) return std::make_error_code(std::errc::bad_file_descriptor);
  while (got < buffer.size()) {
    const ssize_t n = ::pread(m_handle->fd.get(), buffer.data() + got, buffer.size() - got,
                              static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code RegularFile::Append(std::string_view bytes) {
  if (!m_handle) return std::make_error_code(std::errc::bad_file_descriptor);
  while (!bytes.empty()) {
    const ssize_t n = ::write(m_handle->fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace kr7314
