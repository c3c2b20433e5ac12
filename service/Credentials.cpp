#include "service/Credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fstream>
#include <functional>
#include <string_view>

#include "base/Text.h"
#include "platform/CardFiles.h"
#include "platform/CardPaths.h"
#include "platform/DataProtection.h"

namespace kr7314 {

namespace {

constexpr const char* kFileName = "pass.ini";
constexpr std::string_view kSerialPrefix = "serial=";
constexpr std::string_view kPasswordPrefix = "pass=";
constexpr std::string_view kLineEnd = "\r\r\n";
constexpr std::size_t kSerialMaxBytes = 9;
constexpr std::size_t kPasswordMaxChars = 19;
// Far more than two lines of this file ever need; a stray huge file is not
// read whole.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

using ProtectFn = std::function<std::optional<std::string>(std::string_view, KeyStoreError&)>;
using UnprotectFn = std::function<std::optional<std::string>(std::string_view)>;

// Wipes a buffer that held the password in clear.
struct Wiped {
  std::string bytes;
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::string EncodeBase64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard alphabet with padding, nothing else (EVP_DecodeBlock alone would
// skip surrounding blanks and count the padding as data bytes).
std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i)
    if (!IsBase64Char(text[i])) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<std::size_t>(n) != out.size()) return std::nullopt;
  out.resize(out.size() - padding);
  return out;
}

// Drops a UTF-8 sequence that a cut left incomplete at the end.
std::string_view DropIncompleteTail(std::string_view s) {
  for (std::size_t back = 1; back <= 4 && back <= s.size(); ++back) {
    const auto c = static_cast<unsigned char>(s[s.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    const std::size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return length > back ? s.substr(0, s.size() - back) : s;
  }
  return s;
}

std::wstring LimitPassword(std::wstring password) {
  if (password.size() <= kPasswordMaxChars) return password;
  std::size_t keep = kPasswordMaxChars;
  // Where wide text is UTF-16, never keep half of a surrogate pair.
  if constexpr (sizeof(wchar_t) == 2) {
    const auto last = static_cast<unsigned>(password[keep - 1]);
    if (last >= 0xD800 && last <= 0xDBFF) --keep;
  }
  password.resize(keep);
  return password;
}

std::wstring SerialFromLine(std::string_view rest) {
  std::string_view value = rest.substr(0, rest.find_first_of("\r\n"));
  if (value.size() > kSerialMaxBytes) value = DropIncompleteTail(value.substr(0, kSerialMaxBytes));
  return text::FromUtf8(value);
}

// Fills in the password of a "pass=" line, or marks it unreadable.
void PasswordFromLine(std::string_view rest, const UnprotectFn& unprotect, Credentials& result) {
  // The line end: the LF (already split off) and the CRs directly before it.
  while (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  if (const auto blob = DecodeBase64(rest)) {
    if (auto plain = unprotect(*blob)) {
      result.password = LimitPassword(text::FromUtf8(*plain));
      OPENSSL_cleanse(plain->data(), plain->size());
      return;
    }
    // Protected, but under a key this account does not have (any more):
    // its bytes are no password and must never be sent as one.
    if (LooksProtected(*blob)) {
      result.passwordUnreadable = true;
      return;
    }
  }
  // A file from an earlier client holds the password itself.
  result.password = LimitPassword(text::FromUtf8(rest));
}

// The file's bytes; nothing when there is no file.
std::optional<std::string> ReadFileBytes() {
  std::ifstream file(CardSystemPath(kFileName), std::ios::binary);
  if (!file) return std::nullopt;
  std::string content(kMaxFileBytes, '\0');
  file.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(file.gcount()));
  return content;
}

Credentials Load(const UnprotectFn& unprotect) {
  Credentials result;
  const auto content = ReadFileBytes();
  if (!content) return result;

  const std::string_view all = *content;
  const std::size_t firstEnd = all.find('\n');
  const std::string_view first = all.substr(0, firstEnd);
  if (first.starts_with(kSerialPrefix)) result.serialNumber = SerialFromLine(first.substr(kSerialPrefix.size()));
  if (firstEnd == std::string_view::npos) return result;

  const std::string_view rest = all.substr(firstEnd + 1);
  const std::string_view second = rest.substr(0, rest.find('\n'));
  if (second.starts_with(kPasswordPrefix)) PasswordFromLine(second.substr(kPasswordPrefix.size()), unprotect, result);
  return result;
}

bool Save(const std::wstring& serial, const std::wstring& password, const ProtectFn& protect, CardWriteError& error) {
  const auto refuse = [&](std::errc cause) {
    error = {CardWriteResult::CreateFailed, std::make_error_code(cause), kFileName};
    return false;
  };
  // A line break would split the serial line and lose the password line.
  if (serial.find_first_of(L"\r\n") != std::wstring::npos) return refuse(std::errc::invalid_argument);
  const Wiped clear{text::ToUtf8(password)};
  KeyStoreError keyStoreError;
  const auto blob = protect(clear.bytes, keyStoreError);
  std::string bytes;
  bytes.append(kSerialPrefix).append(text::ToUtf8(serial)).append(kLineEnd);
  if (!blob) {
    // The serial number is kept with no password: the next run asks for it,
    // and the first that can protect it keeps it (ProtectPendingPassword).
    bytes.append(kPasswordPrefix).append(kLineEnd);
    (void)WriteCardFile({}, kFileName, bytes);
    error = {CardWriteResult::CreateFailed, keyStoreError.error, keyStoreError.place, true};
    return false;
  }
  bytes.append(kPasswordPrefix).append(EncodeBase64(*blob)).append(kLineEnd);
  return WriteCardFile({}, kFileName, bytes, error) == CardWriteResult::Ok;
}

}  // namespace

ForgetResult ForgetStoredPassword() {
  const auto content = ReadFileBytes();
  if (!content) return ForgetResult::NoFile;
  const std::string_view all = *content;
  const std::size_t firstEnd = all.find('\n');
  std::string_view first = all.substr(0, firstEnd);
  while (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  std::string_view second;
  if (firstEnd != std::string_view::npos) {
    second = all.substr(firstEnd + 1);
    second = second.substr(0, second.find('\n'));
    while (!second.empty() && second.back() == '\r') second.remove_suffix(1);
  }
  if (!second.starts_with(kPasswordPrefix) || second.size() == kPasswordPrefix.size()) return ForgetResult::NoPassword;

  std::string bytes;
  bytes.append(first.starts_with(kSerialPrefix) ? first : kSerialPrefix).append(kLineEnd);
  bytes.append(kPasswordPrefix).append(kLineEnd);
  return WriteCardFile({}, kFileName, bytes) == CardWriteResult::Ok ? ForgetResult::Forgotten
                                                                    : ForgetResult::WriteFailed;
}

Credentials LoadCredentials() {
  return Load([](std::string_view blob) { return UnprotectData(blob); });
}

bool SaveCredentials(const std::wstring& serial, const std::wstring& password) {
  CardWriteError ignored;
  return SaveCredentials(serial, password, ignored);
}

bool SaveCredentials(const std::wstring& serial, const std::wstring& password, CardWriteError& error) {
  return Save(
      serial, password, [](std::string_view plain, KeyStoreError& e) { return ProtectData(plain, e); }, error);
}

bool ProtectPendingPassword(const std::wstring& serial, const std::wstring& password) {
  const Credentials stored = LoadCredentials();
  const bool noPassword = stored.passwordUnreadable || !stored.password || stored.password->empty();
  if (password.empty() || stored.serialNumber != serial || !noPassword) return false;
  return SaveCredentials(serial, password);
}

Credentials LoadCredentials(const std::filesystem::path& keyFolder) {
  return Load([&](std::string_view blob) { return UnprotectData(blob, keyFolder); });
}

bool SaveCredentials(const std::wstring& serial, const std::wstring& password, const std::filesystem::path& keyFolder) {
  CardWriteError ignored;
  return SaveCredentials(serial, password, keyFolder, ignored);
}

bool SaveCredentials(const std::wstring& serial, const std::wstring& password, const std::filesystem::path& keyFolder,
                     CardWriteError& error) {
  return Save(
      serial, password, [&](std::string_view plain, KeyStoreError& e) { return ProtectData(plain, keyFolder, e); },
      error);
}

}  // namespace kr7314
