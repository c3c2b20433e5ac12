#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>

#include "platform/CardFiles.h"

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (m_fd >= 0) ::close(m_fd);
      m_fd = other.m_fd;
      other.m_fd = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Opens the folder `name` inside `parent` without following a symbolic link.
// Creates it first when `create` is set and it does not exist.
CardWriteResult OpenFolder(const Fd& parent, const std::string& name, bool create, Fd& out) {
  if (!IsPlainName(name)) return CardWriteResult::Refused;
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Fd fd(::openat(parent.get(), name.c_str(), kFlags));
  if (!fd.valid() && errno == ENOENT && create) {
    if (::mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return CardWriteResult::FolderFailed;
    fd = Fd(::openat(parent.get(), name.c_str(), kFlags));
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

CardWriteResult OpenFolders(std::span<const std::string> folders, bool create, Fd& out) {
  Fd current(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return create ? CardWriteResult::FolderFailed : CardWriteResult::CreateFailed;
  for (const auto& name : folders) {
    Fd next;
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
  Fd fd;
  return OpenFolders(folders, true, fd);
}

CardWriteResult WriteCardFile(std::span<const std::string> folders, const std::string& name,
                              std::string_view bytes) {
  if (!IsPlainName(name)) return CardWriteResult::Refused;
  Fd dir;
  if (const auto r = OpenFolders(folders, false, dir); r != CardWriteResult::Ok) return r;

  std::string temporary;
  Fd file;
  for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
    temporary = TemporaryName(name);
    file = Fd(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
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
  const bool closed = ::close(file.release()) == 0;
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
  Fd root(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.valid()) ::syncfs(root.get());
}
