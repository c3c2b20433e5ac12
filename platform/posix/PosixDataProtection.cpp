// AES-256-GCM under a random per-user key kept in a private folder.
//
// Block layout: magic "KRDP", version 1, 12-byte nonce, ciphertext, 16-byte
// tag. The magic and version are authenticated with the ciphertext.
//
// A key file that cannot serve (truncated, readable by others, not a file) is
// replaced when a block is to be made, so the password can always be saved
// again; the old file is only moved aside, never destroyed.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/DataProtection.h"
#include "platform/posix/PosixDataProtection.h"
#include "platform/posix/UniqueFd.h"

namespace kr7314 {

namespace {

constexpr std::string_view kMagic{"KRDP\x01", 5};
constexpr std::string_view kFormatName{"KRDP", 4};  // any version of the format
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeySize = 32;
constexpr const char* kKeyName = "protection.key";

struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A folder that nobody else may change: ours, not writable by group or others.
bool IsPrivateFolder(int dirFd) {
  struct stat st {};
  return ::fstat(dirFd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Our own folder that others may write to is made private again: nothing in
// it is lost by that.
bool MakeFolderPrivate(int dirFd) {
  struct stat st {};
  return ::fstat(dirFd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && ::fchmod(dirFd, 0700) == 0;
}

// Opens the key folder, creating it (and missing parents) with mode 0700 when
// `create` is set; then also a folder of ours that was opened to others is
// closed again.
UniqueFd OpenKeyFolder(const std::filesystem::path& folder, bool create) {
  if (folder.empty()) return UniqueFd();
  if (create) {
    std::filesystem::path prefix;
    for (const auto& part : folder) {
      prefix /= part;
      if (::mkdir(prefix.c_str(), 0700) == 0) {
        ::chmod(prefix.c_str(), 0700);  // exactly 0700 whatever the umask
      } else if (errno != EEXIST) {
        return UniqueFd();
      }
    }
  }
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return UniqueFd();
  if (!IsPrivateFolder(dir.get()) && !(create && MakeFolderPrivate(dir.get()))) {
    errno = EACCES;  // another user's folder, or one others may change
    return UniqueFd();
  }
  return dir;
}

// Unusable: there is something under the key's name, and it is no key of ours
// (a wrong size, readable or owned by others, a link, not a file): nothing
// readable is lost by replacing it. Failed: it could not be looked at.
enum class KeyRead { Ok, Missing, Unusable, Failed };

KeyRead ReadKey(int dirFd, Key& key) {
  // Non-blocking: a pipe under the key's name must not hang the open.
  UniqueFd file(::openat(dirFd, kKeyName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) return KeyRead::Missing;
    // A link, or a file we may not read, serves as no key of ours.
    return errno == ELOOP || errno == EACCES ? KeyRead::Unusable : KeyRead::Failed;
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return KeyRead::Failed;
  // A key others could read or replace is no per-user key.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
      st.st_size != static_cast<off_t>(kKeySize))
    return KeyRead::Unusable;
  return ReadAll(file.get(), key.bytes.data(), key.bytes.size()) ? KeyRead::Ok : KeyRead::Failed;
}

std::string RandomHex(std::size_t bytes) {
  std::array<unsigned char, 8> raw{};
  if (bytes > raw.size() || RAND_bytes(raw.data(), static_cast<int>(bytes)) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    out.push_back(kHex[raw[i] >> 4]);
    out.push_back(kHex[raw[i] & 0x0F]);
  }
  return out;
}

// Makes a new key and publishes it under its name only if none exists yet:
// the key is written completely to a private temporary file, which is then
// linked to the key's name (linking never replaces). When another process was
// first, its key is read instead, so every process ends with the same key.
bool CreateKey(int dirFd, Key& key) {
  if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) return false;
  std::string temporary;
  UniqueFd file;
  for (int attempt = 0; attempt < 8 && !file.valid(); ++attempt) {
    const std::string suffix = RandomHex(8);
    if (suffix.empty()) return false;
    temporary = std::string(".") + kKeyName + "." + suffix + ".tmp";
    file = UniqueFd(::openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid() && errno != EEXIST) return false;
  }
  if (!file.valid()) return false;
  const bool written = ::fchmod(file.get(), 0600) == 0 && WriteAll(file.get(), key.bytes.data(), key.bytes.size()) &&
                       ::fsync(file.get()) == 0;
  if (!file.Close() || !written) {
    ::unlinkat(dirFd, temporary.c_str(), 0);
    return false;
  }
  const bool linked = ::linkat(dirFd, temporary.c_str(), dirFd, kKeyName, 0) == 0;
  const int linkError = errno;
  ::unlinkat(dirFd, temporary.c_str(), 0);
  if (linked) {
    ::fsync(dirFd);
    return true;
  }
  OPENSSL_cleanse(key.bytes.data(), key.bytes.size());
  return linkError == EEXIST && ReadKey(dirFd, key) == KeyRead::Ok;
}

// Moves an unusable key file aside under a name of its own, private to the
// user, so that a new key can take its name.
bool SetKeyAside(int dirFd) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string suffix = RandomHex(8);
    if (suffix.empty()) return false;
    const std::string aside = std::string(".") + kKeyName + "." + suffix + ".unusable";
    struct stat st {};
    if (::fstatat(dirFd, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) continue;
    if (::renameat(dirFd, kKeyName, dirFd, aside.c_str()) != 0) return false;
    const UniqueFd moved(::openat(dirFd, aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (moved.valid() && ::fstat(moved.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
      ::fchmod(moved.get(), 0600);
    return true;
  }
  return false;
}

bool LoadOrCreateKey(const std::filesystem::path& folder, Key& key) {
  const UniqueFd dir = OpenKeyFolder(folder, true);
  if (!dir.valid()) return false;
  switch (ReadKey(dir.get(), key)) {
    case KeyRead::Ok:
      return true;
    case KeyRead::Missing:
      return CreateKey(dir.get(), key);
    case KeyRead::Unusable:
      break;
    case KeyRead::Failed:
      return false;
  }
  // One process at a time replaces a key (the lock ends when `dir` is
  // closed); a process that waited finds the key the first one made.
  if (::flock(dir.get(), LOCK_EX) != 0) return false;
  switch (ReadKey(dir.get(), key)) {
    case KeyRead::Ok:
      return true;
    case KeyRead::Missing:
      return CreateKey(dir.get(), key);
    case KeyRead::Unusable:
      return SetKeyAside(dir.get()) && CreateKey(dir.get(), key);
    case KeyRead::Failed:
      break;
  }
  return false;
}

bool LoadKey(const std::filesystem::path& folder, Key& key) {
  const UniqueFd dir = OpenKeyFolder(folder, false);
  return dir.valid() && ReadKey(dir.get(), key) == KeyRead::Ok;
}

std::optional<std::string> Encrypt(std::string_view plain, const Key& key) {
  if (plain.size() > static_cast<std::size_t>(INT_MAX) - kMagic.size() - kNonceSize - kTagSize) return std::nullopt;
  std::string blob(kMagic.size() + kNonceSize + plain.size() + kTagSize, '\0');
  unsigned char* nonce = Bytes(blob) + kMagic.size();
  unsigned char* cipher = nonce + kNonceSize;
  unsigned char* tag = cipher + plain.size();
  blob.replace(0, kMagic.size(), kMagic);
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return std::nullopt;

  CipherContext ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  int finalLength = 0;
  std::array<unsigned char, 16> rest{};  // GCM ends without output
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, Bytes(kMagic), static_cast<int>(kMagic.size())) != 1)
    return std::nullopt;
  if (!plain.empty() &&
      (EVP_EncryptUpdate(ctx.get(), cipher, &length, Bytes(plain), static_cast<int>(plain.size())) != 1 ||
       static_cast<std::size_t>(length) != plain.size()))
    return std::nullopt;
  if (EVP_EncryptFinal_ex(ctx.get(), rest.data(), &finalLength) != 1 || finalLength != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1)
    return std::nullopt;
  return blob;
}

std::optional<std::string> Decrypt(std::string_view blob, const Key& key) {
  const unsigned char* nonce = Bytes(blob) + kMagic.size();
  const unsigned char* cipher = nonce + kNonceSize;
  const std::size_t cipherSize = blob.size() - kMagic.size() - kNonceSize - kTagSize;
  std::array<unsigned char, kTagSize> tag{};
  std::copy_n(cipher + cipherSize, kTagSize, tag.begin());

  // Built in place and returned as is, so the clear bytes are never left behind in a copy.
  std::optional<std::string> plain(std::in_place, cipherSize, '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  int finalLength = 0;
  std::array<unsigned char, 16> rest{};  // GCM ends without output
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &length, Bytes(kMagic), static_cast<int>(kMagic.size())) == 1;
  if (ok && cipherSize > 0)
    ok = EVP_DecryptUpdate(ctx.get(), Bytes(*plain), &length, cipher, static_cast<int>(cipherSize)) == 1 &&
         static_cast<std::size_t>(length) == cipherSize;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
       EVP_DecryptFinal_ex(ctx.get(), rest.data(), &finalLength) == 1;
  if (!ok) {
    // Unauthenticated output must not linger.
    OPENSSL_cleanse(plain->data(), plain->size());
    plain.reset();
  }
  return plain;
}

std::optional<std::filesystem::path> CurrentUserFolder() {
  return DataProtectionFolderFromEnvironment([](const char* name) { return std::getenv(name); });
}

}  // namespace

std::optional<std::filesystem::path> DataProtectionFolderFromEnvironment(
    const std::function<const char*(const char*)>& getenv) {
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (const char* xdg = getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "kr7314";
  if (const char* home = getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home) / ".local" / "share" / "kr7314";
  return std::nullopt;
}

bool LooksProtected(std::string_view blob) { return blob.starts_with(kFormatName); }

std::optional<std::string> ProtectData(std::string_view plain, const std::filesystem::path& keyFolder) {
  KeyStoreError ignored;
  return ProtectData(plain, keyFolder, ignored);
}

std::optional<std::string> ProtectData(std::string_view plain, const std::filesystem::path& keyFolder,
                                       KeyStoreError& error) {
  Key key;
  errno = 0;
  if (!LoadOrCreateKey(keyFolder, key)) {
    // The last call that failed on the way; a folder that is not the user's
    // own fails no call.
    const int code = errno != 0 ? errno : EACCES;
    error = {keyFolder / kKeyName, std::error_code(code, std::system_category())};
    return std::nullopt;
  }
  auto blob = Encrypt(plain, key);
  if (!blob) error = {keyFolder / kKeyName, std::make_error_code(std::errc::io_error)};
  return blob;
}

std::optional<std::string> UnprotectData(std::string_view blob, const std::filesystem::path& keyFolder) {
  if (blob.size() < kMagic.size() + kNonceSize + kTagSize || blob.substr(0, kMagic.size()) != kMagic)
    return std::nullopt;
  Key key;
  if (!LoadKey(keyFolder, key)) return std::nullopt;
  return Decrypt(blob, key);
}

std::optional<std::string> ProtectData(std::string_view plain) {
  KeyStoreError ignored;
  return ProtectData(plain, ignored);
}

std::optional<std::string> ProtectData(std::string_view plain, KeyStoreError& error) {
  const auto folder = CurrentUserFolder();
  if (!folder) {
    // Neither XDG_DATA_HOME nor HOME names a place for the key.
    error = {{}, std::make_error_code(std::errc::no_such_file_or_directory)};
    return std::nullopt;
  }
  return ProtectData(plain, *folder, error);
}

std::optional<std::string> UnprotectData(std::string_view blob) {
  const auto folder = CurrentUserFolder();
  if (!folder) return std::nullopt;
  return UnprotectData(blob, *folder);
}

}  // namespace kr7314
