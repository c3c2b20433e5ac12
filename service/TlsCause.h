#pragma once
// Why the secure connection to the service failed, in plain words: what
// libcurl reports for a certificate or TLS version the client refuses.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/UserMessage.h"

namespace kr7314 {

// libcurl's verdict `code` with its words `text` and the certificate check's
// result `verifyResult` (OpenSSL's X509_V_* of CURLINFO_SSL_VERIFYRESULT; 0
// when unknown, or when only the host name did not match, which libcurl
// checks itself and tells in `text`). Nothing when these name no problem of
// the certificate or the TLS version: the caller keeps its general words.
std::optional<LocalText> TlsCause(std::int32_t code, long verifyResult, std::string_view text);

}  // namespace kr7314
