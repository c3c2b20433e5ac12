#include "service/TlsCause.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

namespace kr7314 {

namespace {

bool Says(std::string_view text, std::string_view words) { return text.find(words) != std::string_view::npos; }

LocalText Expired() { return {L"the service's certificate has expired", L"サービスの証明書は有効期限が切れています"}; }
LocalText NotYetValid() {
  return {L"the service's certificate is not valid yet: check this computer's date and time",
          L"サービスの証明書はまだ有効になっていません。このコンピューターの日付と時刻を確認してください"};
}
LocalText UnknownIssuer() {
  return {L"the service's certificate is issued by an authority this computer does not trust",
          L"サービスの証明書は、このコンピューターが信頼していない認証局が発行したものです"};
}
LocalText OtherHost() {
  return {L"the service's certificate is for another host name", L"サービスの証明書は別のホスト名のものです"};
}
LocalText Revoked() { return {L"the service's certificate has been revoked", L"サービスの証明書は失効しています"}; }
LocalText OldTls() {
  return {L"the service offers only an old TLS version", L"サービスは古いバージョンの TLS しか使えません"};
}

std::optional<LocalText> FromVerifyResult(long verifyResult) {
  switch (verifyResult) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return Expired();
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return NotYetValid();
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return UnknownIssuer();
    case X509_V_ERR_HOSTNAME_MISMATCH:
      return OtherHost();
    case X509_V_ERR_CERT_REVOKED:
      return Revoked();
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<LocalText> TlsCause(std::int32_t code, long verifyResult, std::string_view text) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_PEER_FAILED_VERIFICATION:
      if (std::optional<LocalText> cause = FromVerifyResult(verifyResult)) return cause;
      // libcurl's own host name check: "no alternative certificate subject
      // name matches target host name", "certificate subject name ... does
      // not match target host name".
      if (Says(text, "target host name")) return OtherHost();
      // Without the result (a retry notice carries libcurl's words only),
      // OpenSSL's words for the usual cases.
      if (Says(text, "certificate has expired")) return Expired();
      if (Says(text, "certificate is not yet valid")) return NotYetValid();
      if (Says(text, "unable to get local issuer certificate") || Says(text, "self-signed certificate") ||
          Says(text, "self signed certificate") || Says(text, "unable to get issuer certificate"))
        return UnknownIssuer();
      return std::nullopt;
    case CURLE_SSL_CONNECT_ERROR:
      // The version is refused outright ("unsupported protocol", the
      // service's "protocol version" alert), or agreed and then its
      // handshake's signature, which TLS before 1.2 makes with MD5 and SHA-1,
      // refused ("legacy sigalg disallowed or unsupported").
      if (Says(text, "unsupported protocol") || Says(text, "protocol version") || Says(text, "legacy sigalg") ||
          Says(text, "no protocols available"))
        return OldTls();
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace kr7314
