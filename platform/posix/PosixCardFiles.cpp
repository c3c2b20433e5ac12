#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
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

// A name of the same folder that no other writer picks: "." and the file's
// name, cut to at most 64 bytes at a character boundary (FAT and exFAT refuse
// a name that ends inside a UTF-8 character), then the process, a count and
// a time stamp.
std::string TemporaryName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::size_t keep = std::min<std::size_t>(name.size(), 64);
  while (keep > 1 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return "." + name.substr(0, keep) + ".kr7314-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + "-" + std::to_string(stamp & 0xFFFFFF) + ".tmp";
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

// Written bytes are handed to the card in steps of this size.
constexpr std::uint64_t kWritebackStep = 8u << 20;

}  // namespace

CardWriteResult EnsureCardFolders(std::span<const std::string> folders) {
  UniqueFd fd;
  return OpenFolders(folders, true, fd);
}

struct CardFileWriter::State {
  UniqueFd dir;
  UniqueFd file;
  std::string temporary;
  std::string name;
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

CardWriteResult CardFileWriter::Open(std::span<const std::string> folders, const std::string& name) {
  Abort();
  if (!IsPlainName(name)) return CardWriteResult::Refused;
  auto state = std::make_unique<State>();
  if (const auto r = OpenFolders(folders, false, state->dir); r != CardWriteResult::Ok) return r;
  for (int attempt = 0; attempt < 16 && !state->file.valid(); ++attempt) {
    state->temporary = TemporaryName(name);
    state->file = UniqueFd(::openat(state->dir.get(), state->temporary.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!state->file.valid() && errno != EEXIST) break;
  }
  if (!state->file.valid()) return CardWriteResult::CreateFailed;
  state->name = name;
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
      m_state->spoiled = true;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    m_state->written += static_cast<std::uint64_t>(n);
  }
  m_state->HandToCard(false);
  return true;
}

CardWriteResult CardFileWriter::Commit() {
  if (!m_state) return CardWriteResult::CreateFailed;
  const std::unique_ptr<State> state = std::move(m_state);
  if (!state->spoiled) state->HandToCard(true);
  const bool closed = state->file.Close();
  if (state->spoiled || !closed) {
    ::unlinkat(state->dir.get(), state->temporary.c_str(), 0);
    return CardWriteResult::WriteFailed;
  }
  if (::renameat(state->dir.get(), state->temporary.c_str(), state->dir.get(), state->name.c_str()) != 0) {
    ::unlinkat(state->dir.get(), state->temporary.c_str(), 0);
    return CardWriteResult::CreateFailed;
  }
  return CardWriteResult::Ok;
}

void CardFileWriter::Abort() {
  if (!m_state) return;
  const std::unique_ptr<State> state = std::move(m_state);
  state->file.Close();
  ::unlinkat(state->dir.get(), state->temporary.c_str(), 0);
}

void SyncCard() {
  UniqueFd root(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.valid()) ::syncfs(root.get());
}

}  // namespace kr7314
