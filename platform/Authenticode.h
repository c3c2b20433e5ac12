#pragma once
// Authenticode signatures on Windows program files: whose certificate made
// one, read the same way on every platform, and whether the system trusts
// it, which only Windows' own verifier says.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kr7314 {

struct AuthenticodeVerdict {
  bool present = false;                  // the headers name a certificate table
  std::optional<std::string> signerKey;  // the signing certificate's public key (DER SubjectPublicKeyInfo)
  bool trusted = false;                  // the system verified the signature and trusts its certificate
  std::wstring cause;                    // why it is not trusted, in the system's words
};

// The public key of the certificate that made the signature in `image`'s
// certificate table, read, not verified. Nothing when the file has no table
// where its headers say, or the table holds anything but one PKCS#7
// signature of exactly one signer whose certificate it includes.
std::optional<std::string> AuthenticodeSignerKey(std::string_view image);

// Reads `file`'s signature, whose signer it names; `trusted` stays false.
AuthenticodeVerdict ReadAuthenticode(const std::filesystem::path& file);
// ReadAuthenticode, then asks the system whether it trusts the signature.
AuthenticodeVerdict CheckAuthenticode(const std::filesystem::path& file);

// The system's verdict on `file`'s signature, made by the holder of
// `signerKey`: true when it verifies, covers the file as it is and its
// certificate chains to a root the system trusts, checked with nothing
// fetched (no revocation check: an offline PC must not be blocked). Otherwise
// `cause` says why. Systems without an Authenticode verifier trust nothing.
bool SystemTrustsAuthenticode(const std::filesystem::path& file, const std::string& signerKey, std::wstring& cause);

}  // namespace kr7314
