#include "service/OwnAddress.h"

#include <algorithm>
#include <cctype>

namespace kr7314 {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct Parts {
  std::string_view scheme;    // as written
  std::string_view userInfo;  // with its '@', or empty
  std::string_view host;      // IPv6 with its brackets
  std::string_view port;      // digits, or empty when none is written
  std::string_view rest;      // path, query and fragment
};

bool Split(std::string_view url, Parts& parts) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return false;
  parts.scheme = url.substr(0, schemeEnd);
  std::string_view after = url.substr(schemeEnd + 3);
  const std::size_t authorityEnd = after.find_first_of("/?#");
  std::string_view authority = after.substr(0, authorityEnd);
  parts.rest = authorityEnd == std::string_view::npos ? std::string_view() : after.substr(authorityEnd);
  const std::size_t at = authority.rfind('@');
  parts.userInfo = at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  const std::size_t colon = authority.rfind(':');
  parts.host = authority;
  parts.port = {};
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    parts.host = authority.substr(0, colon);
    parts.port = authority.substr(colon + 1);
    if (!std::all_of(parts.port.begin(), parts.port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
  }
  return !parts.host.empty();
}

// The port without leading zeros; empty for none.
std::string_view Canonical(std::string_view port) {
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  return port;
}

}  // namespace

std::string FetchAddress(std::string_view address, std::string_view serviceBase) {
  Parts service;
  Parts given;
  if (!Split(serviceBase, service) || !Split(address, given)) return std::string(address);
  if (!EqualNoCase(service.scheme, "https") || !EqualNoCase(given.scheme, "http") ||
      !EqualNoCase(service.host, given.host)) {
    return std::string(address);
  }
  const std::string_view servicePort = Canonical(service.port.empty() ? "443" : service.port);
  const std::string_view givenPort = Canonical(given.port);
  std::string port;
  if (givenPort == servicePort && !given.port.empty()) {
    port = ":" + std::string(given.port);
  } else if (!given.port.empty() && givenPort != "80") {
    return std::string(address);  // another port on the host: another service
  }
  return "https://" + std::string(given.userInfo) + std::string(given.host) + port + std::string(given.rest);
}

}  // namespace kr7314
