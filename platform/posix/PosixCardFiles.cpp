#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>

#include "platform/CardFiles.h"
#include "platform/posix/UniqueFd.h"

namespace kr7314 {

namespace {

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Opens the folder `name` inside `parent` without following a symbolic link.
// Creates it first when `create` is set and it does not exist.
CardWriteResult OpenFolder(const UniqueFd& parent, const std::string& name, bool create, UniqueFd& out) {
  if (!IsPlainName(name)) return CardWriteResult::Refused;
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(::openat(parent.get(), name.c_str(), kFlags));
  if (!fd.valid() && errno == ENOENT && create) {
    if (::mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return CardWriteResult::FolderFailed;
    fd = UniqueFd(::openat(parent.get(), name.c_str(), kFlags));
  }
  if (!fd.valid()) {
    if (errno == ELOOP) return CardWriteResult::Refused;
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      return CardWriteResult::Refused;
    return create ? CardWriteResult::FolderFailed : CardWriteResult::CreateFailed;
  }
  out = std::move(fd);
  return CardWriteResult::Ok;
}

CardWriteResult OpenFolders(std::span<const std::string> folders, bool create, UniqueFd& out) {
  UniqueFd current(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return create ? CardWriteResult::FolderFailed : CardWriteResult::CreateFailed;
  for (const auto& name : folders) {
    UniqueFd next;
    const auto result = OpenFolder(current, name, create, next);
    if (result != CardWriteResult::Ok) return result;
    current = std::move(next);
  }
  out = std::move(current);
  return CardWriteResult::Ok;
}

std::string TemporaryName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  return "." + name.substr(0, 64) + ".kr7314-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + "-" + std::to_string(stamp & 0xFFFFFF) + ".tmp";
}

}  // namespace

CardWriteResult EnsureCardFolders(std::span<const std::string> folders) {
  UniqueFd fd;
  return OpenFolders(folders, true, fd);
}

CardWriteResult WriteCardFile(std::span<const std::string> folders, const std::string& name,
                              std::string_view bytes) {
  if (!IsPlainName(name)) return CardWriteResult::Refused;
  UniqueFd dir;
  if (const auto r = OpenFolders(folders, false, dir); r != CardWriteResult::Ok) return r;

  std::string temporary;
  UniqueFd file;
  for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
    temporary = TemporaryName(name);
    file = UniqueFd(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid() && errno != EEXIST) break;
  }
  if (!file.valid()) return CardWriteResult::CreateFailed;

  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool closed = file.Close();
  if (done != bytes.size() || !closed) {
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return CardWriteResult::WriteFailed;
  }
  if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return CardWriteResult::CreateFailed;
  }
  return CardWriteResult::Ok;
}

void SyncCard() {
  UniqueFd root(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.valid()) ::syncfs(root.get());
}

}  // namespace kr7314
