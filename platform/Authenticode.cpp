// The signer's key through OpenSSL's PKCS#7 parser, on every platform.
#include "platform/Authenticode.h"

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/CodeSignature.h"
#include "platform/PeSignatureLayout.h"

namespace kr7314 {

namespace {

struct Pkcs7Free {
  void operator()(PKCS7* p7) const { PKCS7_free(p7); }
};
struct X509StackFree {
  // The stack PKCS7_get0_signers returns holds the signature's own certificates.
  void operator()(STACK_OF(X509) * certificates) const { sk_X509_free(certificates); }
};

}  // namespace

std::optional<std::string> AuthenticodeSignerKey(std::string_view image) {
  const PeInspection pe = InspectPe(image);
  if (pe.kind != PeKind::Pe || !pe.layout.HasCertificateTable()) return std::nullopt;
  const std::string_view der = AuthenticodeSignatureBytes(image, pe.layout);
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
  if (!p7 || !PKCS7_type_is_signed(p7.get())) return std::nullopt;
  // Windows verifies the first signer only; a second one could name any key.
  if (sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(p7.get())) != 1) return std::nullopt;
  std::unique_ptr<STACK_OF(X509), X509StackFree> signers(PKCS7_get0_signers(p7.get(), nullptr, 0));
  if (!signers || sk_X509_num(signers.get()) != 1) return std::nullopt;
  X509_PUBKEY* key = X509_get_X509_PUBKEY(sk_X509_value(signers.get(), 0));
  // Encoded into our own buffer: OpenSSL's allocating form would need
  // OPENSSL_free, whose macro writes this file's path into the program.
  const int size = key ? i2d_X509_PUBKEY(key, nullptr) : -1;
  if (size <= 0) return std::nullopt;
  std::string result(static_cast<std::size_t>(size), '\0');
  auto* out = reinterpret_cast<unsigned char*>(result.data());
  if (i2d_X509_PUBKEY(key, &out) != size) return std::nullopt;
  return result;
}

AuthenticodeVerdict ReadAuthenticode(const std::filesystem::path& file) {
  AuthenticodeVerdict verdict;
  const auto image = ReadProgramImage(file);
  if (!image) {
    verdict.cause = L"the file cannot be read";
    return verdict;
  }
  const PeInspection pe = InspectPe(*image);
  verdict.present = pe.kind == PeKind::MisplacedTable || pe.layout.HasCertificateTable();
  if (!verdict.present) return verdict;
  verdict.signerKey = AuthenticodeSignerKey(*image);
  if (!verdict.signerKey) {
    verdict.cause = L"its certificate table holds no signature that names one signer";
  }
  return verdict;
}

AuthenticodeVerdict CheckAuthenticode(const std::filesystem::path& file) {
  AuthenticodeVerdict verdict = ReadAuthenticode(file);
  if (verdict.signerKey) verdict.trusted = SystemTrustsAuthenticode(file, *verdict.signerKey, verdict.cause);
  return verdict;
}

}  // namespace kr7314
