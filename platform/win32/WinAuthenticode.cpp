// WinVerifyTrust with the Authenticode policy, asked for no revocation check
// and to fetch nothing: the client runs on workshop PCs that are often
// offline, where an online check would block or fail every new client.
#include <windows.h>
// The trust headers need windows.h first.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <memory>

#include "base/WinApiNames.h"
#include "platform/Authenticode.h"
#include "platform/SystemErrors.h"
#include "platform/win32/WinSystemErrors.h"

namespace kr7314 {

namespace {

struct LocalFreer {
  void operator()(void* p) const { ::LocalFree(p); }
};

// The key of the signer WinVerifyTrust checked, as DER SubjectPublicKeyInfo.
std::string VerifiedSignerKey(HANDLE state) {
  CRYPT_PROVIDER_DATA* data = ::WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer = data ? ::WTHelperGetProvSignerFromChain(data, 0, FALSE, 0) : nullptr;
  CRYPT_PROVIDER_CERT* leaf = signer ? ::WTHelperGetProvCertFromChain(signer, 0) : nullptr;
  if (!leaf || !leaf->pCert || !leaf->pCert->pCertInfo) return {};
  BYTE* encoded = nullptr;
  DWORD size = 0;
  if (!::CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &leaf->pCert->pCertInfo->SubjectPublicKeyInfo,
                             CRYPT_ENCODE_ALLOC_FLAG, nullptr, &encoded, &size)) {
    return {};
  }
  const std::unique_ptr<BYTE, LocalFreer> owned(encoded);
  return std::string(reinterpret_cast<const char*>(encoded), size);
}

std::wstring TrustErrorText(LONG status) {
  wchar_t code[16];
  std::swprintf(code, sizeof code / sizeof code[0], L"0x%08lX", static_cast<unsigned long>(status));
  std::wstring text = TrimErrorText(FormatSystemMessage(static_cast<unsigned long>(status), 0));
  return text.empty() ? std::wstring(L"error ") + code : text + L" (" + code + L")";
}

}  // namespace

bool SystemTrustsAuthenticode(const std::filesystem::path& file, const std::string& signerKey, std::wstring& cause) {
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = file.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // INVALID_HANDLE_VALUE: no window of the verifier's may ever ask the user.
  const auto noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
  const LONG status = ::WinVerifyTrust(noWindow, &action, &data);
  const std::string verifiedKey = status == ERROR_SUCCESS ? VerifiedSignerKey(data.hWVTStateData) : std::string();
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(noWindow, &action, &data);

  if (status != ERROR_SUCCESS) {
    cause = TrustErrorText(status);
    return false;
  }
  // The key compared is the one Windows verified, not only the one read.
  if (verifiedKey != signerKey) {
    cause = L"the signer Windows verified is not the one its certificate table names first";
    return false;
  }
  return true;
}

}  // namespace kr7314
