#include "net/ServiceTrust.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

#include "kr7314_service_ca.h"

namespace kr7314 {

namespace {

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};

// Adds the maker's certificates to the store the connection verifies with.
// libcurl fills that store with the system's roots after this call (unless
// they were switched off), so the maker's CA comes besides them, not instead.
// C code calls this: nothing in it throws.
CURLcode AddMakerCa(CURL* /*curl*/, void* sslCtx, void* data) noexcept {
  const auto* trust = static_cast<const ServiceTrust*>(data);
  if (trust == nullptr || trust->makerCaPem.empty()) return CURLE_OK;
  if (trust->makerCaPem.size() > static_cast<std::size_t>(INT_MAX)) return CURLE_SSL_CACERT_BADFILE;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
  std::unique_ptr<BIO, BioDeleter> bio(
      BIO_new_mem_buf(trust->makerCaPem.data(), static_cast<int>(trust->makerCaPem.size())));
  if (store == nullptr || !bio) return CURLE_OUT_OF_MEMORY;
  int added = 0;
  while (true) {
    std::unique_ptr<X509, X509Deleter> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) break;
    // A certificate the store holds already counts as added.
    if (X509_STORE_add_cert(store, cert.get()) != 1) return CURLE_SSL_CACERT_BADFILE;
    ++added;
  }
  // The end of the text ends the loop with a "no start line" error: not a fault.
  ERR_clear_error();
  return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

TrustedRoots ServiceTrust::Roots() const {
  if (makerCaPem.empty()) return TrustedRoots::System;
  return makerOnly ? TrustedRoots::MakerOnly : TrustedRoots::SystemAndMaker;
}

const ServiceTrust& BuiltInServiceTrust() {
  static const ServiceTrust trust{KR7314_SERVICE_CA_PEM, KR7314_SERVICE_CA_ONLY != 0};
  return trust;
}

CURLcode ApplyServiceTrust(CURL* curl, const ServiceTrust& trust) {
  if (curl == nullptr) return CURLE_FAILED_INIT;
  const TrustedRoots roots = trust.Roots();
  // The peer's certificate and host name are checked (libcurl's default, set
  // again so no earlier setting of the handle can have turned them off).
  CURLcode rc = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  if (rc == CURLE_OK) rc = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (rc == CURLE_OK) rc = curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  if (rc == CURLE_OK) rc = curl_easy_setopt(curl, CURLOPT_PROXY_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  // Revocation: libcurl on OpenSSL checks it only against a CRL file it is
  // given, and none is, so a CA without revocation information, an offline
  // PC or a TLS-inspecting proxy never fails a connection for want of a CRL
  // or OCSP answer. REVOKE_BEST_EFFORT asks the same of a Schannel libcurl.
  long sslOptions = CURLSSLOPT_REVOKE_BEST_EFFORT;
#ifdef _WIN32
  // No CA file is built into the Windows libcurl: the Windows root store is
  // the system's roots.
  if (roots != TrustedRoots::MakerOnly) sslOptions |= CURLSSLOPT_NATIVE_CA;
#endif
  if (rc == CURLE_OK) rc = curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, sslOptions);
  // An https proxy's own certificate is the system's business: its roots.
  long proxySslOptions = CURLSSLOPT_REVOKE_BEST_EFFORT;
#ifdef _WIN32
  proxySslOptions |= CURLSSLOPT_NATIVE_CA;
#endif
  if (rc == CURLE_OK) rc = curl_easy_setopt(curl, CURLOPT_PROXY_SSL_OPTIONS, proxySslOptions);
  if (roots == TrustedRoots::MakerOnly && rc == CURLE_OK) {
    // No CA file or folder of the system: the store holds the maker's CA alone.
    rc = curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    if (rc == CURLE_OK) rc = curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    if (rc == CURLE_NOT_BUILT_IN) rc = CURLE_OK;  // a libcurl without CA folders has none to clear
  }
  if (roots != TrustedRoots::System && rc == CURLE_OK) {
    rc = curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &AddMakerCa);
    if (rc == CURLE_OK) rc = curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &trust);
  }
  return rc;
}

}  // namespace kr7314
