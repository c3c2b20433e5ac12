#include "LogStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "Digest.h"
#include "ServiceConfig.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxStoredName = 255;  // NAME_MAX of the usual Linux file systems

// Owns a file descriptor and closes it once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now so that a failing close is seen.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool MustEscape(unsigned char c) { return c == '%' || c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name the unit can have sent for a file or a folder: "." and ".." are no
// names of files, and an empty one names nothing.
bool IsStorable(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && EscapeLogName(name).size() <= kMaxStoredName;
}

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Opens the folder `name` inside `parent` without following a symbolic link,
// creating it first when it does not exist.
LogStoreResult OpenFolder(const Fd& parent, const std::string& name, Fd& out, std::string& error) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Fd fd(::openat(parent.get(), name.c_str(), kFlags));
  if (!fd.valid() && errno == ENOENT) {
    if (::mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      error = Reason("cannot create a log folder");
      return LogStoreResult::Failed;
    }
    fd = Fd(::openat(parent.get(), name.c_str(), kFlags));
  }
  if (!fd.valid()) {
    // O_NOFOLLOW with O_DIRECTORY reports a link as ELOOP or ENOTDIR; either
    // way, something that is not a plain folder stands in the way.
    if (errno == ELOOP || errno == ENOTDIR) {
      error = "'" + name + "' in the log folders is a symbolic link or not a folder";
      return LogStoreResult::Refused;
    }
    error = Reason("cannot open a log folder");
    return LogStoreResult::Failed;
  }
  out = std::move(fd);
  return LogStoreResult::Stored;
}

}  // namespace

std::string EscapeLogName(std::string_view name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (MustEscape(u)) {
      out += '%';
      out += kDigits[u >> 4];
      out += kDigits[u & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> UnescapeLogName(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto u = static_cast<unsigned char>(stored[i]);
    if (u != '%') {
      if (MustEscape(u)) return std::nullopt;
      out += stored[i];
      continue;
    }
    if (i + 2 >= stored.size()) return std::nullopt;
    const int high = HexValue(stored[i + 1]);
    const int low = HexValue(stored[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const auto byte = static_cast<unsigned char>(high * 16 + low);
    if (!MustEscape(byte)) return std::nullopt;  // never escaped, so never written so
    out += static_cast<char>(byte);
    i += 2;
  }
  return out;
}

std::optional<fs::path> ParseLogFolder(std::string_view value, std::size_t maxDepth) {
  fs::path folder;
  if (value.empty()) return folder;
  std::size_t start = 0;
  for (std::size_t depth = 1;; ++depth) {
    if (depth > maxDepth) return std::nullopt;
    const std::size_t slash = value.find('/', start);
    const std::string_view part = value.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!IsStorable(part)) return std::nullopt;
    folder /= EscapeLogName(part);
    if (slash == std::string_view::npos) return folder;
    start = slash + 1;
  }
}

bool IsAcceptableLogName(std::string_view name) { return IsStorable(name); }

std::string NumberedLogName(std::string_view stored, unsigned n) {
  const std::string number = "~" + std::to_string(n);
  // The extension is what follows the last dot, unless that dot begins the name.
  std::size_t dot = stored.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) dot = stored.size();
  std::string_view stem = stored.substr(0, dot);
  std::string_view extension = stored.substr(dot);
  if (extension.size() + number.size() >= kMaxStoredName) extension = {};
  const std::size_t room = kMaxStoredName - number.size() - extension.size();
  if (stem.size() > room) {
    std::size_t cut = room;
    // Neither inside an escape nor inside a UTF-8 character.
    if (cut >= 1 && stem[cut - 1] == '%')
      cut -= 1;
    else if (cut >= 2 && stem[cut - 2] == '%')
      cut -= 2;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem = stem.substr(0, cut);
  }
  return std::string(stem) + number + std::string(extension);
}

struct IncomingLog::State {
  Fd folder;
  Fd file;
  std::string temporary;  // the file's name in `folder` until committed
  std::uint64_t size = 0;
  bool spoiled = false;
  bool committed = false;
};

namespace {

// Renames without replacing anything of the new name: false with EEXIST
// when that name is taken. A hard link where the file system cannot rename
// so (it then fails the same way).
bool RenameNoReplace(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return false;
  ::unlinkat(folder, from.c_str(), 0);
  return true;
}

}  // namespace

IncomingLog::IncomingLog(std::unique_ptr<State> state) : state_(std::move(state)) {}

IncomingLog::~IncomingLog() {
  if (!state_->committed) ::unlinkat(state_->folder.get(), state_->temporary.c_str(), 0);
}

bool IncomingLog::Append(std::string_view bytes) {
  if (state_->spoiled) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(state_->file.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      state_->spoiled = true;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    state_->size += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::uint64_t IncomingLog::Size() const { return state_->size; }

LogStoreResult IncomingLog::Commit(std::string_view name, std::string& error, std::string* storedAs) {
  if (state_->committed) {
    error = "log already stored";
    return LogStoreResult::Failed;
  }
  if (!IsStorable(name)) {
    error = "refused log name";
    return LogStoreResult::Refused;
  }
  if (state_->spoiled || !state_->file.Close()) {
    error = "cannot write the log";
    return LogStoreResult::Failed;
  }
  // A unit names its logs anew on each card; a name used before is another
  // log (the card's copy of the earlier one is gone), so it gets a number.
  const std::string wanted = EscapeLogName(name);
  constexpr unsigned kNumbered = 1000;
  for (unsigned n = 1; n <= kNumbered + 16; ++n) {
    std::string candidate = wanted;
    if (n > kNumbered) {
      // A thousand logs of one name: a random number then.
      const auto unique = RandomHex(8);
      if (!unique) break;
      candidate = NumberedLogName(wanted,
                                  static_cast<unsigned>(std::stoul(unique->substr(0, 7), nullptr, 16)) + kNumbered);
    } else if (n > 1) {
      candidate = NumberedLogName(wanted, n);
    }
    if (RenameNoReplace(state_->folder.get(), state_->temporary, candidate)) {
      state_->committed = true;
      if (storedAs) *storedAs = candidate;
      return LogStoreResult::Stored;
    }
    if (errno != EEXIST) {
      error = Reason("cannot store the log");
      return LogStoreResult::Failed;
    }
  }
  error = "no free name for the log";
  return LogStoreResult::Failed;
}

LogStore::LogStore(fs::path logsRoot) : root_(std::move(logsRoot)) {}

LogStoreResult LogStore::Begin(const std::string& serial, const fs::path& folder, std::unique_ptr<IncomingLog>& log,
                               std::string& error) const {
  if (!IsPlainPathComponent(serial) || folder.is_absolute() || folder.has_root_path()) {
    error = "refused serial or folder";
    return LogStoreResult::Refused;
  }
  // The logs folder itself is the operator's: it may be placed by a link.
  std::error_code ec;
  fs::create_directories(root_, ec);
  Fd current(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) {
    error = Reason("cannot open the logs folder");
    return LogStoreResult::Failed;
  }
  std::vector<std::string> names{serial};
  for (const auto& part : folder) names.push_back(part.native());
  for (const std::string& name : names) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      error = "refused folder";
      return LogStoreResult::Refused;
    }
    Fd next;
    if (const auto result = OpenFolder(current, name, next, error); result != LogStoreResult::Stored) return result;
    current = std::move(next);
  }
  auto state = std::make_unique<IncomingLog::State>();
  for (int attempt = 0; attempt < 16 && !state->file.valid(); ++attempt) {
    // ':' is escaped in every stored name, so this name is never a log's.
    const auto unique = RandomHex(8);
    if (!unique) break;
    state->temporary = "upload:" + *unique;
    state->file = Fd(
        ::openat(current.get(), state->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!state->file.valid() && errno != EEXIST) break;
  }
  if (!state->file.valid()) {
    error = Reason("cannot create a file for the log");
    return LogStoreResult::Failed;
  }
  state->folder = std::move(current);
  log = std::make_unique<IncomingLog>(std::move(state));
  return LogStoreResult::Stored;
}

}  // namespace kr7314svc
