#pragma once
// The service's public base address: where clients reach it, which may be a
// TLS proxy in front of it. The addresses the service gives out (a new
// client, a manual) are made from it, never from a request's Host header,
// which the sender chooses and which names the proxy's plain side at best.
#include <optional>
#include <string>
#include <string_view>

namespace kr7314svc {

struct PublicUrlCheck {
  std::optional<std::string> url;  // scheme in lower case, no trailing '/'
  std::string error;               // set when url is empty
};

// "http[s]://HOST[:PORT][/PREFIX]": a host name, an IPv4 address or an IPv6
// one in brackets; no user name or password, no query, no fragment.
PublicUrlCheck CheckPublicUrl(std::string_view text);

// The base of the addresses the answers name, for a checked public address.
// The client takes a new-client or manual answer only when its address
// starts with "http://", and fetches such an address on the host (and port)
// of a service it reaches over https over https: so an https public address
// is written with "http://" and its own host, port and prefix.
std::string AnswerBase(const std::string& checkedUrl);

// The default: the address the service listens on, "http://HOST:PORT".
std::string ListenUrl(const std::string& host, int port);

}  // namespace kr7314svc
