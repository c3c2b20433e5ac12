// The user's data protection through DPAPI: the system keeps the key, bound
// to the current user's logon, and the block carries its own integrity check,
// so a changed or cut block does not turn back.
#include <windows.h>
#include <dpapi.h>

#include <climits>

#include "base/WinApiNames.h"
#include "platform/DataProtection.h"
#include "platform/win32/UniqueHandle.h"

namespace kr7314 {

namespace {

DATA_BLOB BlobOf(std::string_view bytes) {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

bool FitsDword(std::string_view bytes) { return bytes.size() <= static_cast<std::size_t>(ULONG_MAX); }

// Every DPAPI blob begins with its version, 1 (little endian), and the
// 16-byte identifier of the provider that made it. Implementations of the
// system's interface name different providers, so only the version is
// compared.
constexpr std::string_view kBlobVersion{"\x01\x00\x00\x00", 4};
constexpr std::size_t kBlobHeaderSize = 4 + 16;

}  // namespace

bool LooksProtected(std::string_view blob) { return blob.size() >= kBlobHeaderSize && blob.starts_with(kBlobVersion); }

std::optional<std::string> ProtectData(std::string_view plain) {
  KeyStoreError ignored;
  return ProtectData(plain, ignored);
}

std::optional<std::string> ProtectData(std::string_view plain, KeyStoreError& error) {
  if (!FitsDword(plain)) {
    error = {{}, std::make_error_code(std::errc::value_too_large)};
    return std::nullopt;
  }
  DATA_BLOB in = BlobOf(plain);
  DATA_BLOB out{};
  if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    error = {{}, std::error_code(static_cast<int>(::GetLastError()), std::system_category())};
    return std::nullopt;
  }
  const LocalMemory<BYTE> owned(out.pbData);
  return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

std::optional<std::string> UnprotectData(std::string_view blob) {
  if (blob.empty() || !FitsDword(blob)) return std::nullopt;
  DATA_BLOB in = BlobOf(blob);
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  const LocalMemory<BYTE> owned(out.pbData);
  std::optional<std::string> plain(std::in_place, reinterpret_cast<const char*>(out.pbData), out.cbData);
  // The clear bytes live on only in the caller's copy.
  ::SecureZeroMemory(out.pbData, out.cbData);
  return plain;
}

// DPAPI keeps the user's key itself; there is no folder to choose, so
// `keyFolder` does not change anything here.
std::optional<std::string> ProtectData(std::string_view plain, const std::filesystem::path& /*keyFolder*/) {
  return ProtectData(plain);
}

std::optional<std::string> ProtectData(std::string_view plain, const std::filesystem::path& /*keyFolder*/,
                                       KeyStoreError& error) {
  return ProtectData(plain, error);
}

std::optional<std::string> UnprotectData(std::string_view blob, const std::filesystem::path& /*keyFolder*/) {
  return UnprotectData(blob);
}

}  // namespace kr7314
