#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/DocumentFiles.h"
#include "platform/posix/UniqueFd.h"

namespace kr7314 {

namespace {

std::error_code LastError() { return {errno, std::system_category()}; }

}  // namespace

std::error_code WriteDocumentFile(const std::filesystem::path& path, std::string_view bytes,
                                  ExistingDocument existing) {
  // Not truncated on opening: what is there is looked at first. Non-blocking,
  // so that a pipe without a reader fails at once instead of hanging.
  int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  if (existing == ExistingDocument::Keep) flags |= O_EXCL;
  UniqueFd file(::open(path.c_str(), flags, 0666));
  if (!file.valid()) return LastError();
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  if (::ftruncate(file.get(), 0) != 0) return LastError();
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return file.Close() ? std::error_code() : LastError();
}

}  // namespace kr7314
