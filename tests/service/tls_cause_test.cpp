// A refused certificate or TLS version is named in the failure's cause, from
// what libcurl reports (its code, OpenSSL's verification result, its words as
// libcurl 7.88 with OpenSSL 3 writes them); anything else keeps the general
// words.
#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <string>

#include "base/Text.h"
#include "net/HttpSession.h"
#include "service/FailureDetails.h"

namespace kr7314 {

namespace {

TEST(TlsCause, NamesTheCertificatesProblemInBothLanguages) {
  const LocalText expired{L"the service's certificate has expired", L"サービスの証明書は有効期限が切れています"};
  const LocalText notYet{L"the service's certificate is not valid yet: check this computer's date and time",
                         L"サービスの証明書はまだ有効になっていません。このコンピューターの日付と時刻を確認してください"};
  const LocalText unknownCa{L"the service's certificate is issued by an authority this computer does not trust",
                            L"サービスの証明書は、このコンピューターが信頼していない認証局が発行したものです"};
  const LocalText otherHost{L"the service's certificate is for another host name",
                            L"サービスの証明書は別のホスト名のものです"};
  const LocalText revoked{L"the service's certificate has been revoked", L"サービスの証明書は失効しています"};
  const LocalText oldTls{L"the service offers only an old TLS version", L"サービスは古いバージョンの TLS しか使えません"};
  const LocalText untrusted{L"the service's certificate is not trusted", L"サービスの証明書が信頼できません"};
  const LocalText noSecureConnection{L"the secure connection could not be set up", L"安全な接続を確立できません"};
  struct Case {
    const char* name;
    CURLcode code;
    long verifyResult;
    const char* text;
    LocalText cause;
  };
  const Case cases[] = {
      {"expired", CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_HAS_EXPIRED,
       "SSL certificate problem: certificate has expired", expired},
      {"not yet valid", CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_NOT_YET_VALID,
       "SSL certificate problem: certificate is not yet valid", notYet},
      {"an unknown authority", CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
       "SSL certificate problem: unable to get local issuer certificate", unknownCa},
      {"self-signed", CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
       "SSL certificate problem: self-signed certificate", unknownCa},
      {"an untrusted root in the chain", CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN,
       "SSL certificate problem: self-signed certificate in certificate chain", unknownCa},
      {"revoked", CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_REVOKED,
       "SSL certificate problem: certificate revoked", revoked},
      // libcurl checks the name itself once OpenSSL found the chain good.
      {"another host, no alternative name matches", CURLE_PEER_FAILED_VERIFICATION, X509_V_OK,
       "SSL: no alternative certificate subject name matches target host name 'localhost'", otherHost},
      {"another host, the subject's name", CURLE_PEER_FAILED_VERIFICATION, X509_V_OK,
       "SSL: certificate subject name 'other.example' does not match target host name 'localhost'", otherHost},
      // A retry notice carries libcurl's words alone.
      {"expired, from the words", CURLE_PEER_FAILED_VERIFICATION, X509_V_OK,
       "SSL certificate problem: certificate has expired", expired},
      {"an unknown authority, from the words", CURLE_PEER_FAILED_VERIFICATION, X509_V_OK,
       "SSL certificate problem: unable to get local issuer certificate", unknownCa},
      {"TLS 1.0 agreed, its signature refused", CURLE_SSL_CONNECT_ERROR, X509_V_OK,
       "OpenSSL/3.0.19: error:0A00014D:SSL routines::legacy sigalg disallowed or unsupported", oldTls},
      {"an old version refused by the client", CURLE_SSL_CONNECT_ERROR, X509_V_OK,
       "OpenSSL/3.0.19: error:0A000102:SSL routines::unsupported protocol", oldTls},
      {"an old version refused by the service", CURLE_SSL_CONNECT_ERROR, X509_V_OK,
       "OpenSSL/3.0.19: error:0A00042E:SSL routines::tlsv1 alert protocol version", oldTls},
      // What no case names keeps the general words.
      {"a bad signature", CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_SIGNATURE_FAILURE,
       "SSL certificate problem: certificate signature failure", untrusted},
      {"no result and other words", CURLE_PEER_FAILED_VERIFICATION, X509_V_OK, "SSL peer certificate was not OK",
       untrusted},
      {"plain HTTP on the TLS port", CURLE_SSL_CONNECT_ERROR, X509_V_OK,
       "OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number", noSecureConnection},
      {"a result with another code", CURLE_COULDNT_CONNECT, X509_V_ERR_CERT_HAS_EXPIRED, "Failed to connect",
       {L"no connection could be made", L"接続できません"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LocalText cause = TransferCause(c.code, c.text, true, c.verifyResult);
    EXPECT_EQ(text::ToUtf8(cause.english), text::ToUtf8(c.cause.english));
    EXPECT_EQ(text::ToUtf8(cause.japanese), text::ToUtf8(c.cause.japanese));
  }
}

}  // namespace

}  // namespace kr7314
