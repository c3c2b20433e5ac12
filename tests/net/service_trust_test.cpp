// The certificate authorities a session trusts, against a TLS server of the
// test's own on 127.0.0.1 with throwaway CAs: a maker's CA given the way the
// build setting gives it is trusted besides the system's roots, or alone.
// The case that needs a CA in the system's store runs when a script has put
// one there (KR7314_TEST_SYSTEM_CA_*, in a private mount namespace on Linux);
// elsewhere it is skipped.
#include <httplib.h>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "base/Text.h"
#include "net/HttpSession.h"
#include "net/ServiceTrust.h"
#include "service/FailureDetails.h"

namespace kr7314 {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr) << value;
  EXPECT_EQ(X509_add_ext(cert, ext, -1), 1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `name`, signed by `issuerKey` (self-signed
// when `issuer` is null); a CA's or a server's for 127.0.0.1.
Cert MakeCert(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
  Cert cert(X509_new());
  if (!cert) return cert;
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::random_device{}() & 0x7fffffff));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (ca) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
  }
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0) cert.reset();
  return cert;
}

std::string Pem(X509* cert) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// A throwaway CA: its key and self-signed certificate.
struct Authority {
  Key key;
  Cert cert;

  static Authority Make(const char* name) {
    Authority a{Key(EVP_EC_gen("P-256")), nullptr};
    if (a.key) a.cert = MakeCert(a.key.get(), name, nullptr, nullptr, true);
    return a;
  }
  // A CA read from PEM files (the one a script put into the system's store).
  static Authority Read(const char* keyFile, const char* certFile) {
    Authority a;
    if (FILE* f = std::fopen(keyFile, "rb")) {
      a.key.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
      std::fclose(f);
    }
    if (FILE* f = std::fopen(certFile, "rb")) {
      a.cert.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
      std::fclose(f);
    }
    return a;
  }
  std::string Pem() const { return kr7314::Pem(cert.get()); }
};

// An HTTPS server on 127.0.0.1 whose certificate `issuer` signed, answering
// every GET with "ok".
class TlsServer {
 public:
  explicit TlsServer(const Authority& issuer)
      : key_(EVP_EC_gen("P-256")),
        cert_(key_ ? MakeCert(key_.get(), "127.0.0.1", issuer.cert.get(), issuer.key.get(), false) : nullptr),
        server_(cert_.get(), key_.get()) {
    server_.Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    port_ = server_.is_valid() ? server_.bind_to_any_port("127.0.0.1") : -1;
    if (port_ > 0) thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~TlsServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  bool Running() const { return port_ > 0; }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/script/update.php"; }

 private:
  Key key_;
  Cert cert_;
  httplib::SSLServer server_;
  int port_ = -1;
  std::thread thread_;
};

TransferResult Fetch(const ServiceTrust& trust, const TlsServer& server) {
  CHttpSession session(trust);
  session.SetUrl(server.Url().c_str());
  return session.Perform();
}

class ServiceTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(maker.cert && other.cert);
    ASSERT_TRUE(makersServer.Running());
  }
  Authority maker = Authority::Make("kr7314 test maker CA");
  Authority other = Authority::Make("kr7314 test other CA");
  TlsServer makersServer{maker};
};

TEST_F(ServiceTrustTest, TheMakersCaIsTrustedBesidesTheSystemsOrAloneAndNoOtherCa) {
  const struct {
    const char* what;
    ServiceTrust trust;
    CURLcode expected;
  } cases[] = {
      {"system roots alone", {}, CURLE_PEER_FAILED_VERIFICATION},
      {"the maker's CA besides the system's", {maker.Pem(), false}, CURLE_OK},
      {"the maker's CA alone", {maker.Pem(), true}, CURLE_OK},
      {"the maker's CA after another one", {other.Pem() + maker.Pem(), true}, CURLE_OK},
      {"another CA besides the system's", {other.Pem(), false}, CURLE_PEER_FAILED_VERIFICATION},
      {"another CA alone", {other.Pem(), true}, CURLE_PEER_FAILED_VERIFICATION},
      {"a text that holds no certificate", {"-----BEGIN CERTIFICATE-----\nnot base64\n", false},
       CURLE_SSL_CACERT_BADFILE},
  };
  for (const auto& c : cases) {
    const TransferResult result = Fetch(c.trust, makersServer);
    EXPECT_EQ(result.code, c.expected) << c.what << ": " << result.errorText;
    if (c.expected == CURLE_OK) {
      EXPECT_EQ(result.httpStatus, 200) << c.what;
    }
  }
}

TEST_F(ServiceTrustTest, EveryConnectionOfASessionTrustsTheMakersCa) {
  // libcurl keeps the store of a handle's first connection for later ones:
  // each connection here is a new one.
  const ServiceTrust trust{maker.Pem(), false};
  CHttpSession session(trust);
  for (int i = 0; i < 3; ++i) {
    session.SetUrl(makersServer.Url().c_str());
    curl_easy_setopt(session.m_curl.get(), CURLOPT_FRESH_CONNECT, 1L);
    const TransferResult result = session.Perform();
    EXPECT_EQ(result.code, CURLE_OK) << "connection " << i << ": " << result.errorText;
  }
}

TEST_F(ServiceTrustTest, ARefusalWhenOnlyTheMakersCaIsTrustedSaysAnInspectingProxyCannotBeUsed) {
  const ServiceTrust onlyOther{other.Pem(), true};
  CHttpSession pinned(onlyOther);
  pinned.SetUrl(makersServer.Url().c_str());
  ASSERT_EQ(pinned.Perform().code, CURLE_PEER_FAILED_VERIFICATION);
  const FailureDetail detail = TransferFailure(pinned);
  EXPECT_NE(detail.cause.english.find(L"the client trusts only the maker's certificate authority, so a proxy that "
                                      L"inspects TLS cannot be used"),
            std::wstring::npos)
      << text::ToUtf8(detail.cause.english);
  EXPECT_NE(detail.cause.japanese.find(L"メーカーの認証局だけを信頼する"), std::wstring::npos)
      << text::ToUtf8(detail.cause.japanese);

  // Trusting the system's roots too, a refusal is only the certificate's.
  const ServiceTrust alsoOther{other.Pem(), false};
  CHttpSession unpinned(alsoOther);
  unpinned.SetUrl(makersServer.Url().c_str());
  ASSERT_EQ(unpinned.Perform().code, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(TransferFailure(unpinned).cause.english.find(L"maker's certificate authority"), std::wstring::npos);
}

// A server whose CA is in the system's store: trusted with the system's
// roots, with the maker's CA besides them, and refused when the maker's CA
// alone is trusted (as a TLS-inspecting proxy's certificate would be).
TEST(ServiceTrustSystemStore, TheSystemsRootsCountUnlessOnlyTheMakersCaIsTrusted) {
  const char* keyFile = std::getenv("KR7314_TEST_SYSTEM_CA_KEY");
  const char* certFile = std::getenv("KR7314_TEST_SYSTEM_CA_CERT");
  if (keyFile == nullptr || certFile == nullptr)
    GTEST_SKIP() << "no CA in the system's store (service_trust_system_store_test.sh puts one there)";
  const Authority system = Authority::Read(keyFile, certFile);
  ASSERT_TRUE(system.key && system.cert);
  const Authority maker = Authority::Make("kr7314 test maker CA");
  ASSERT_TRUE(maker.cert);
  const TlsServer server(system);
  ASSERT_TRUE(server.Running());

  const struct {
    const char* what;
    ServiceTrust trust;
    CURLcode expected;
  } cases[] = {
      {"system roots alone", {}, CURLE_OK},
      {"the maker's CA besides the system's", {maker.Pem(), false}, CURLE_OK},
      {"the maker's CA alone", {maker.Pem(), true}, CURLE_PEER_FAILED_VERIFICATION},
  };
  for (const auto& c : cases) {
    const TransferResult result = Fetch(c.trust, server);
    EXPECT_EQ(result.code, c.expected) << c.what << ": " << result.errorText;
  }
}

}  // namespace
}  // namespace kr7314
