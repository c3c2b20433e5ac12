#pragma once
// Which certificate authorities vouch for the service over TLS: the system's
// roots, a maker's own CA built into the program besides them, or that CA
// alone (a maker that pins its channel). The same checks hold on every
// platform: libcurl verifies with OpenSSL everywhere.
#include <curl/curl.h>

#include "base/WinApiNames.h"  // curl.h brings in <windows.h> there

#include <string>

namespace kr7314 {

enum class TrustedRoots {
  System,          // the system's root store alone
  SystemAndMaker,  // the system's roots and the maker's CA
  MakerOnly,       // the maker's CA alone
};

struct ServiceTrust {
  // The maker's CA certificates (PEM, one or more); empty: none.
  std::string makerCaPem;
  // Only the maker's CA is trusted, no system root (needs makerCaPem).
  bool makerOnly = false;

  TrustedRoots Roots() const;
};

// What this build trusts (KR7314_SERVICE_CA, KR7314_SERVICE_CA_ONLY).
const ServiceTrust& BuiltInServiceTrust();

// Sets up the TLS checks of `curl` for the service and its proxy: peer and
// host name verified, TLS 1.2 at least, no connection failed for want of a
// revocation answer, and the roots `trust` names. `trust` is read at every
// TLS connection, so it must outlive the handle's transfers. A maker's CA
// that does not parse fails the connection (CURLE_SSL_CACERT_BADFILE).
CURLcode ApplyServiceTrust(CURL* curl, const ServiceTrust& trust);

}  // namespace kr7314
