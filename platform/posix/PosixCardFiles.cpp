#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/CardNames.h"
#include "platform/CardFiles.h"
#include "platform/posix/UniqueFd.h"

namespace kr7314 {

namespace {

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::error_code SystemError(int code) { return {code, std::system_category()}; }

// Opens the folder `name` inside `parent` without following a symbolic link.
// Creates it first when `create` is set and it does not exist. `error` gets
// the system's error of a failure.
CardWriteResult OpenFolder(const UniqueFd& parent, const std::string& name, bool create, UniqueFd& out,
                           std::error_code& error) {
  if (!IsPlainName(name)) {
    error = std::make_error_code(std::errc::invalid_argument);
    return CardWriteResult::Refused;
  }
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(::openat(parent.get(), name.c_str(), kFlags));
  int openError = fd.valid() ? 0 : errno;
  if (!fd.valid() && openError == ENOENT && create) {
    if (::mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      error = SystemError(errno);
      return CardWriteResult::FolderFailed;
    }
    fd = UniqueFd(::openat(parent.get(), name.c_str(), kFlags));
    openError = fd.valid() ? 0 : errno;
  }
  if (!fd.valid()) {
    error = SystemError(openError);
    if (openError == ELOOP) return CardWriteResult::Refused;
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      error = SystemError(ELOOP);
      return CardWriteResult::Refused;
    }
    return create ? CardWriteResult::FolderFailed : CardWriteResult::CreateFailed;
  }
  out = std::move(fd);
  return CardWriteResult::Ok;
}

CardWriteResult OpenFolders(std::span<const std::string> folders, bool create, UniqueFd& out, CardWriteError& error) {
  UniqueFd current(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) {
    error = {create ? CardWriteResult::FolderFailed : CardWriteResult::CreateFailed, SystemError(errno), "."};
    return error.result;
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    UniqueFd next;
    std::error_code folderError;
    const auto result = OpenFolder(current, folders[i], create, next, folderError);
    if (result != CardWriteResult::Ok) {
      error = {result, folderError, CardRelativePath(folders.first(i + 1))};
      return result;
    }
    current = std::move(next);
  }
  out = std::move(current);
  return CardWriteResult::Ok;
}

// A name of the same folder that no other writer picks: "." and the file's
// name, cut to at most 64 bytes at a character boundary (FAT and exFAT refuse
// a name that ends inside a UTF-8 character), then the process, a count and
// a time stamp.
std::string TemporaryName(const std::string& name, std::string_view identity) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::size_t keep = std::min<std::size_t>(name.size(), 64);
  while (keep > 1 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  // A stream, not `"." + string`: GCC 12 at -O3 misreads the string
  // concatenations here as overlapping copies (-Wrestrict).
  std::ostringstream temporary;
  temporary << '.' << std::string_view(name).substr(0, keep) << ".kr7314-" << ::getpid() << '-';
  if (IsTemporaryIdentity(identity)) temporary << identity << '-';
  temporary << counter.fetch_add(1) << '-' << (stamp & 0xFFFFFF) << ".tmp";
  return temporary.str();
}

// Starts writing `length` bytes from `offset` to the card without waiting
// for it, so that the card writes while the download goes on and the sync
// before the manifest has little left to do.
void StartWriteback(int fd, std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)length;
#endif
}

// Takes the writer's lock on its new temporary file: false when the lock
// cannot be had or the file was removed before it was (by a clean-up that
// found it unlocked).
bool HoldsWriterLock(const UniqueFd& file) {
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
  struct stat st {};
  return ::fstat(file.get(), &st) == 0 && st.st_nlink > 0;
}

// Written bytes are handed to the card in steps of this size.
constexpr std::uint64_t kWritebackStep = 8u << 20;

// Removes the regular file `name` in `dir` unless a writer holds its lock;
// the file is checked and removed under that lock.
bool RemoveUnlockedAt(int dir, const char* name) {
  // Not blocking: a pipe put in the file's place never waits for a writer.
  const UniqueFd file(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
  // Removed only while it is the file that was locked, and a regular one.
  struct stat locked {};
  struct stat named {};
  if (::fstat(file.get(), &locked) != 0 || !S_ISREG(locked.st_mode) ||
      ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != locked.st_dev ||
      named.st_ino != locked.st_ino)
    return false;
  return ::unlinkat(dir, name, 0) == 0;
}

struct DirClose {
  void operator()(DIR* stream) const { ::closedir(stream); }
};
using DirStream = std::unique_ptr<DIR, DirClose>;

// A folder of the stale-file walk: who it is, to know it again on the way
// back up, and its folders still to visit.
struct WalkFolder {
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::string> pending;
};

// Reads the open folder `dir` into `folder`: its stale temporary files are
// removed, its folders noted. Each entry is taken from `budget`.
bool ReadWalkFolder(int dir, WalkFolder& folder, std::size_t& budget, int& removed) {
  struct stat st {};
  if (::fstat(dir, &st) != 0) return false;
  folder.device = st.st_dev;
  folder.inode = st.st_ino;
  // A stream of its own: the folder's descriptor stays ours.
  const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  const DirStream stream(::fdopendir(listing));
  if (!stream) {
    ::close(listing);
    return false;
  }
  while (budget > 0) {
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    --budget;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat entryStat {};
      if (::fstatat(dir, entry->d_name, &entryStat, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(entryStat.st_mode) ? DT_DIR : S_ISREG(entryStat.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      folder.pending.emplace_back(name);
    } else if (type == DT_REG && WriterOfTemporaryFile(name) && RemoveUnlockedAt(dir, entry->d_name)) {
      ++removed;  // a locked one is being written now
    }
  }
  return true;
}

}  // namespace

int RemoveStaleCardTemporaryFiles() {
  int removed = 0;
  std::size_t budget = kMaxStaleWalkEntries;
  UniqueFd current(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<WalkFolder> chain(1);
  if (!current.valid() || !ReadWalkFolder(current.get(), chain.back(), budget, removed)) return removed;
  // Down by name from the open folder, never through a link; back up through
  // "..", which must be the folder left. Only the current folder is held, so
  // a deep chain needs no descriptor per level.
  while (budget > 0) {
    if (chain.back().pending.empty()) {
      chain.pop_back();
      if (chain.empty()) break;
      UniqueFd parent(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat st {};
      // Moved elsewhere while it was walked: the walk ends rather than go astray.
      if (!parent.valid() || ::fstat(parent.get(), &st) != 0 || st.st_dev != chain.back().device ||
          st.st_ino != chain.back().inode)
        break;
      current = std::move(parent);
      continue;
    }
    const std::string name = std::move(chain.back().pending.back());
    chain.back().pending.pop_back();
    if (chain.size() > kMaxStaleWalkDepth) continue;
    UniqueFd child(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    WalkFolder folder;
    if (!child.valid() || !ReadWalkFolder(child.get(), folder, budget, removed)) continue;  // passed over
    chain.push_back(std::move(folder));
    current = std::move(child);
  }
  return removed;
}

CardWriteResult EnsureCardFolders(std::span<const std::string> folders, CardWriteError& error) {
  UniqueFd fd;
  return OpenFolders(folders, true, fd, error);
}

struct CardFileWriter::State {
  UniqueFd dir;
  UniqueFd file;
  std::string temporary;
  std::string name;
  std::filesystem::path path;  // card-relative, for errors
  std::uint64_t written = 0;
  std::uint64_t handedToCard = 0;  // bytes whose writeback was started
  bool spoiled = false;

  // Starts the writeback of what was written since the last call: once a
  // step has gathered, or all of it when `all`.
  void HandToCard(bool all) {
    const std::uint64_t pending = written - handedToCard;
    if (pending == 0 || (!all && pending < kWritebackStep)) return;
    StartWriteback(file.get(), handedToCard, pending);
    handedToCard = written;
  }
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
  if (!IsPlainName(name) || !IsTemporaryIdentity(identity) || below == 0) return CardWriteResult::CreateFailed;
  auto state = std::make_unique<State>();
  CardWriteError ignored;
  if (OpenFolders(folders, false, state->dir, ignored) != CardWriteResult::Ok) return CardWriteResult::CreateFailed;
  // The names first: the listing is not to change under the opens below.
  std::vector<std::string> candidates;
  {
    const int listing = ::openat(state->dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return CardWriteResult::CreateFailed;
    const DirStream stream(::fdopendir(listing));
    if (!stream) {
      ::close(listing);
      return CardWriteResult::CreateFailed;
    }
    while (const dirent* entry = ::readdir(stream.get()))
      if (IsTemporaryFileOf(entry->d_name, name, identity)) candidates.emplace_back(entry->d_name);
  }
  std::uint64_t best = 0;
  for (const std::string& candidate : candidates) {
    // Never through a link, never blocking on a pipe; held under the lock a
    // live writer would hold, and only while it is still the named file.
    UniqueFd file(::openat(state->dir.get(), candidate.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat locked {};
    struct stat named {};
    if (::fstat(file.get(), &locked) != 0 || !S_ISREG(locked.st_mode) || locked.st_nlink == 0 ||
        ::fstatat(state->dir.get(), candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != locked.st_dev || named.st_ino != locked.st_ino)
      continue;
    const auto size = static_cast<std::uint64_t>(locked.st_size);
    if (size == 0 || size >= below || (state->file.valid() && size <= best)) continue;
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::lseek(file.get(), 0, SEEK_END) != static_cast<off_t>(size))
      continue;
    best = size;
    state->file = std::move(file);  // a shorter one found before is let go
    state->temporary = candidate;
  }
  if (!state->file.valid()) return CardWriteResult::CreateFailed;
  Abort();
  m_lastError = {};
  state->name = name;
  state->path = CardRelativePath(folders, name);
  state->written = best;
  state->handedToCard = best;
  m_state = std::move(state);
  return CardWriteResult::Ok;
}

std::uint64_t CardFileWriter::Written() const { return m_state ? m_state->written : 0; }

bool CardFileWriter::ReadBack(const std::function<bool(std::string_view)>& sink) {
  if (!m_state || m_state->spoiled) return false;
  std::vector<char> block(256 * 1024);
  std::uint64_t at = 0;
  while (at < m_state->written) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), m_state->written - at));
    const ssize_t n = ::pread(m_state->file.get(), block.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (!sink(std::string_view(block.data(), static_cast<std::size_t>(n)))) return false;
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool CardFileWriter::Restart() {
  if (!m_state || m_state->spoiled) return false;
  if (::ftruncate(m_state->file.get(), 0) != 0 || ::lseek(m_state->file.get(), 0, SEEK_SET) != 0) {
    m_lastError = {CardWriteResult::WriteFailed, SystemError(errno), m_state->path};
    m_state->spoiled = true;
    return false;
  }
  m_state->written = 0;
  m_state->handedToCard = 0;
  return true;
}

void CardFileWriter::Keep() {
  if (!m_state) return;
  if (m_state->spoiled) {
    Abort();  // what it holds is not known to be the answer's bytes
    return;
  }
  const std::unique_ptr<State> state = std::move(m_state);
  state->HandToCard(true);
  state->file.Close();  // the lock goes with it
}

CardWriteResult CardFileWriter::Open(std::span<const std::string> folders, const std::string& name,
                                     std::string_view identity) {
  Abort();
  m_lastError = {};
  if (!IsPlainName(name)) {
    m_lastError = {CardWriteResult::Refused, std::make_error_code(std::errc::invalid_argument),
                   CardRelativePath(folders, name)};
    return m_lastError.result;
  }
  auto state = std::make_unique<State>();
  if (const auto r = OpenFolders(folders, false, state->dir, m_lastError); r != CardWriteResult::Ok) return r;
  int createError = 0;
  for (int attempt = 0; attempt < 16 && !state->file.valid(); ++attempt) {
    state->temporary = TemporaryName(name, identity);
    state->file = UniqueFd(::openat(state->dir.get(), state->temporary.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    createError = state->file.valid() ? 0 : errno;
    if (!state->file.valid() && createError != EEXIST) break;
    if (state->file.valid() && !HoldsWriterLock(state->file)) {
      // A clean-up took the new file for stale in the moment before the lock:
      // it is gone or going; another name.
      state->file = UniqueFd();
      createError = EEXIST;
    }
  }
  if (!state->file.valid()) {
    m_lastError = {CardWriteResult::CreateFailed, SystemError(createError), CardRelativePath(folders, name)};
    return m_lastError.result;
  }
  state->name = name;
  state->path = CardRelativePath(folders, name);
  m_state = std::move(state);
  return CardWriteResult::Ok;
}

bool CardFileWriter::IsOpen() const { return m_state != nullptr; }

bool CardFileWriter::Append(std::string_view bytes) {
  if (!m_state || m_state->spoiled) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(m_state->file.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing without an error: the device is full.
      m_lastError = {CardWriteResult::WriteFailed, n < 0 ? SystemError(errno) : SystemError(ENOSPC), m_state->path};
      m_state->spoiled = true;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    m_state->written += static_cast<std::uint64_t>(n);
  }
  m_state->HandToCard(false);
  return true;
}

CardWriteResult CardFileWriter::Commit(Durability durability) {
  if (!m_state) return CardWriteResult::CreateFailed;
  const std::unique_ptr<State> state = std::move(m_state);
  if (!state->spoiled) state->HandToCard(true);
  const bool durable = durability == Durability::Durable;
  const bool synced = state->spoiled || !durable || ::fsync(state->file.get()) == 0;
  const int syncError = synced ? 0 : errno;
  const bool closed = state->file.Close() && synced;
  const int closeError = closed ? 0 : syncError != 0 ? syncError : errno;
  if (state->spoiled || !closed) {
    ::unlinkat(state->dir.get(), state->temporary.c_str(), 0);
    if (!state->spoiled) m_lastError = {CardWriteResult::WriteFailed, SystemError(closeError), state->path};
    return CardWriteResult::WriteFailed;
  }
  if (::renameat(state->dir.get(), state->temporary.c_str(), state->dir.get(), state->name.c_str()) != 0) {
    m_lastError = {CardWriteResult::CreateFailed, SystemError(errno), state->path};
    ::unlinkat(state->dir.get(), state->temporary.c_str(), 0);
    return CardWriteResult::CreateFailed;
  }
  // The new name is an entry of the folder: it is on the card once the folder is.
  if (durable) ::fsync(state->dir.get());
  return CardWriteResult::Ok;
}

void CardFileWriter::Abort() {
  if (!m_state) return;
  const std::unique_ptr<State> state = std::move(m_state);
  state->file.Close();
  ::unlinkat(state->dir.get(), state->temporary.c_str(), 0);
}

bool RemoveUnlockedCardFile(const std::filesystem::path& path) { return RemoveUnlockedAt(AT_FDCWD, path.c_str()); }

void SyncCard() {
  UniqueFd root(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.valid()) ::syncfs(root.get());
}

}  // namespace kr7314
