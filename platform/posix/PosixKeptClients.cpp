#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/Text.h"
#include "platform/KeptClients.h"
#include "platform/posix/PosixDataProtection.h"
#include "platform/posix/UniqueFd.h"

extern char** environ;

namespace kr7314 {

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

// Nobody but this user may put a file where a program is started from.
bool OwnAndClosed(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & 022) == 0; }

// The folder opened, when it is a real folder of this user's that nobody
// else may write.
UniqueFd OpenOwnFolder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return UniqueFd();
  if (!OwnAndClosed(st)) {
    errno = EPERM;
    return UniqueFd();
  }
  return fd;
}

bool MakeFolder(const std::filesystem::path& folder) { return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST; }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<std::string> ReadAll(int fd, std::size_t size) {
  std::string image(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, image.data() + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return image;
}

// Whether process `pid` still runs (one of another user's counts).
bool ProcessRuns(std::uint64_t pid) {
  const auto id = static_cast<pid_t>(pid);
  if (id <= 0 || static_cast<std::uint64_t>(id) != pid) return false;
  return ::kill(id, 0) == 0 || errno == EPERM;
}

void RemoveLeftovers(int dir, const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = text::PathToUtf8(it->path().filename());
    const auto writer = KeptClientTemporaryWriter(name);
    // A writer still at work keeps its file; so does this process.
    if (!writer || *writer == static_cast<std::uint64_t>(::getpid()) || ProcessRuns(*writer)) continue;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    ::unlinkat(dir, name.c_str(), 0);
  }
}

}  // namespace

bool KeepsNewClientsApart() { return true; }

void RemoveKeptClientLeftovers(const std::filesystem::path& folder) {
  const UniqueFd dir = OpenOwnFolder(folder);
  if (dir.valid()) RemoveLeftovers(dir.get(), folder);
}

std::optional<std::filesystem::path> KeptClientsFolder() {
  const auto data = DataProtectionFolderFromEnvironment([](const char* name) { return std::getenv(name); });
  if (!data) return std::nullopt;
  return *data / "clients";
}

std::optional<std::filesystem::path> KeepClient(const std::filesystem::path& folder, std::uint32_t version,
                                                std::string_view image, std::error_code& error) {
  if (!MakeFolder(folder.parent_path()) || !MakeFolder(folder)) {
    error = LastError();
    return std::nullopt;
  }
  const UniqueFd dir = OpenOwnFolder(folder);
  if (!dir.valid()) {
    error = LastError();
    return std::nullopt;
  }
  RemoveLeftovers(dir.get(), folder);
  const std::string name = KeptClientName(version);
  // A name of its own for each writer; a dot keeps it from ever being taken for a kept client.
  std::string temporary;
  UniqueFd file;
  for (unsigned attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
    temporary = KeptClientTemporaryName(version, static_cast<std::uint64_t>(::getpid()), attempt);
    file = UniqueFd(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!file.valid() && errno != EEXIST) break;
  }
  if (!file.valid()) {
    error = LastError();
    return std::nullopt;
  }
  // The umask does not decide who may run it: this user alone.
  const bool written = ::fchmod(file.get(), 0700) == 0 && WriteAll(file.get(), image) && ::fsync(file.get()) == 0 &&
                       file.Close() && ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) == 0;
  if (!written) {
    error = LastError();
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return std::nullopt;
  }
  // The new name survives a power cut only with the folder synced.
  if (::fsync(dir.get()) != 0) {
    error = LastError();
    return std::nullopt;
  }
  return folder / name;
}

KeptClient::KeptClient(std::filesystem::path file, std::uint32_t version, int descriptor)
    : m_file(std::move(file)), m_version(version), m_descriptor(descriptor) {}

KeptClient::KeptClient(KeptClient&& other) noexcept
    : m_file(std::move(other.m_file)), m_version(other.m_version), m_descriptor(other.m_descriptor) {
  other.m_descriptor = -1;
}

KeptClient& KeptClient::operator=(KeptClient&& other) noexcept {
  if (this != &other) {
    if (m_descriptor >= 0) ::close(m_descriptor);
    m_file = std::move(other.m_file);
    m_version = other.m_version;
    m_descriptor = other.m_descriptor;
    other.m_descriptor = -1;
  }
  return *this;
}

KeptClient::~KeptClient() {
  if (m_descriptor >= 0) ::close(m_descriptor);
}

std::error_code KeptClient::Start(const std::vector<std::string>& args, ClientStart how) const {
  if (m_descriptor < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  const std::string program = m_file.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (how == ClientStart::Replace) {
    ::fexecve(m_descriptor, argv.data(), environ);
    return LastError();
  }
  // The child tells why its exec failed through a pipe that a successful
  // exec closes: an empty read means the client runs.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return LastError();
  UniqueFd reader(ends[0]);
  UniqueFd writer(ends[1]);
  const pid_t pid = ::fork();
  if (pid < 0) return LastError();
  if (pid == 0) {
    ::fexecve(m_descriptor, argv.data(), environ);
    const int cause = errno;
    (void)!::write(writer.get(), &cause, sizeof cause);
    ::_exit(127);
  }
  writer.Close();
  int cause = 0;
  ssize_t got;
  do {
    got = ::read(reader.get(), &cause, sizeof cause);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return {};  // not waited for: the caller ends right after, and the system then reaps it
  ::waitpid(pid, nullptr, 0);
  return {got == static_cast<ssize_t>(sizeof cause) ? cause : EIO, std::generic_category()};
}

std::optional<KeptClient> NewestKeptClient(const std::filesystem::path& folder, std::uint32_t above,
                                           const PublisherKey& trusted) {
  const UniqueFd dir = OpenOwnFolder(folder);
  if (!dir.valid()) return std::nullopt;
  for (const std::uint32_t version : KeptClientVersions(folder)) {
    if (version <= above) break;
    const std::string name = KeptClientName(version);
    UniqueFd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || !OwnAndClosed(st) ||
        (st.st_mode & S_IXUSR) == 0)
      continue;
    const auto image = ReadAll(file.get(), static_cast<std::size_t>(st.st_size));
    if (!image) continue;
    const auto trailer = VerifySignedImage(*image, trusted);
    if (!trailer || trailer->clientVersion != version) continue;
    // What was verified is what runs: the same open file, never the name again.
    const int descriptor = ::fcntl(file.get(), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) continue;
    return KeptClient(folder / name, version, descriptor);
  }
  return std::nullopt;
}

}  // namespace kr7314
