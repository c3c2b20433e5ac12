/*
 * Copies files into a store where the SHA-256 of the contents is the name. PutFile reads the
 * source once, feeding each block to both digests and to a temporary file under incoming/, since
 * the final name is known only after the last byte. The finished copy is synced, closed and
 * renamed into place, or dropped when its object exists already. Copies cut short by a crash stay
 * in incoming/ until RemoveStaleCopies takes them.
 */
#include "ObjectStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <openssl/evp.h>

#include "base/Md5.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBlock = 1u << 20;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Needs an open descriptor. It is forgotten before the close, so the destructor does not close
  // the same number again even when this close fails.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// A write may take only part of the data, so the rest is offered again; an interrupted call is
// repeated, and a write of zero bytes counts as a failure rather than looping forever.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Syncing a file does not make its directory entry durable; a rename survives a crash for certain
// only once the folder is synced too.
bool SyncFolder(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

// Hex digits alone can form neither a '/' nor "..", so a checked name cannot lead out of the root.
bool IsObjectName(std::string_view name) {
  return name.size() == 64 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

ObjectStore::ObjectStore(fs::path root) : root_(std::move(root)) {}

std::optional<fs::path> ObjectStore::PathOf(std::string_view sha256) const {
  if (!IsObjectName(sha256)) return std::nullopt;
  return root_ / std::string(sha256.substr(0, 2)) / std::string(sha256);
}

std::size_t ObjectStore::RemoveStaleCopies(std::chrono::seconds age) const {
  std::size_t removed = 0;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  // When incoming/ does not exist, `ec` is set and the loop ends with 0 removed. Errors of single
  // entries go to `entryError`, so a file that vanishes meanwhile is skipped without ending the
  // scan.
  for (fs::directory_iterator it(root_ / "incoming", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    const auto written = it->last_write_time(entryError);
    // Age counts from the last write, which a running copy keeps renewing; `age` must therefore
    // exceed the longest pause between two writes of a copy.
    if (entryError || it->path().extension() != ".part" || now - written < age) continue;
    if (fs::remove(it->path(), entryError)) ++removed;
  }
  return removed;
}

std::optional<StoredObject> ObjectStore::PutFile(const fs::path& source, std::string& error) const {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    error = Errno("cannot open " + source.string());
    return std::nullopt;
  }
  const fs::path incoming = root_ / "incoming";
  std::error_code ec;
  fs::create_directories(incoming, ec);
  if (ec) {
    error = "cannot create " + incoming.string() + ": " + ec.message();
    return std::nullopt;
  }
  const auto unique = RandomHex(8);
  if (!unique) {
    error = "no random name for a temporary file";
    return std::nullopt;
  }
  const fs::path temp = incoming / (*unique + ".part");
  // Removes the temporary file on every way out but the rename.
  struct TempFile {
    fs::path path;
    ~TempFile() {
      std::error_code ignored;
      if (!path.empty()) fs::remove(path, ignored);
    }
  } cleanup{temp};

  // Mode 0444 makes the stored object read-only from the start; this descriptor can still write,
  // as the mode is checked only on later opens.
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444));
  if (out.get() < 0) {
    error = Errno("cannot create " + temp.string());
    return std::nullopt;
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> sha(EVP_MD_CTX_new());
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1) {
    error = "SHA-256 not available";
    return std::nullopt;
  }
  kr7314::Md5 md5;
  StoredObject object;
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const ssize_t n = ::read(in.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Errno("cannot read " + source.string());
      return std::nullopt;
    }
    if (n == 0) break;
    const auto length = static_cast<std::size_t>(n);
    EVP_DigestUpdate(sha.get(), block.data(), length);
    md5.Update(std::string_view(block.data(), length));
    if (!WriteAll(out.get(), block.data(), length)) {
      error = Errno("cannot write " + temp.string());
      return std::nullopt;
    }
    object.size += length;
  }
  // The contents must be on disk before the rename below, or a crash could leave the final name on
  // an incomplete file.
  if (::fsync(out.get()) != 0 || !out.Close()) {
    error = Errno("cannot write " + temp.string());
    return std::nullopt;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  const auto md5Digest = md5.Finish();
  if (EVP_DigestFinal_ex(sha.get(), digest, &digestLength) != 1 || !md5Digest) {
    error = "cannot finish the digests of " + source.string();
    return std::nullopt;
  }
  object.sha256 = ToHex(digest, digestLength);
  object.md5 = *md5Digest;

  // A SHA-256 is 32 bytes, so its hex form has the 64 digits PathOf asks for and the result holds
  // a value.
  const fs::path target = *PathOf(object.sha256);
  // `added` stays false, and `cleanup` removes the copy just written.
  if (fs::exists(target, ec)) return object;  // the same bytes, stored before
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    error = "cannot create " + target.parent_path().string() + ": " + ec.message();
    return std::nullopt;
  }
  // Should another copy of the same contents take the name after the check above, this replaces it
  // with identical bytes.
  fs::rename(temp, target, ec);
  if (ec) {
    error = "cannot store " + target.string() + ": " + ec.message();
    return std::nullopt;
  }
  // The temporary name is gone now; an empty path tells the destructor to remove nothing.
  cleanup.path.clear();
  if (!SyncFolder(target.parent_path())) {
    error = Errno("cannot sync " + target.parent_path().string());
    return std::nullopt;
  }
  object.added = true;
  return object;
}

}  // namespace kr7314svc
