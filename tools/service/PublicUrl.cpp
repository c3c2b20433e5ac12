/*
 * Checks a public base address given as text and brings it into one form, and builds the addresses
 * derived from such a base. The check peels the text from the left: scheme, then authority, then
 * path, with the port split off the authority before the host is judged. The first rule broken
 * ends it with a reason worded to follow the name of the setting or value. AnswerBase expects the
 * checked form, since it looks for the scheme in lower case only.
 */
#include "PublicUrl.h"

#include <algorithm>
#include <cctype>

namespace kr7314svc {
namespace {

PublicUrlCheck Refuse(std::string why) { return PublicUrlCheck{std::nullopt, std::move(why)}; }

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Dotted IPv4 addresses pass here as well, as digits and dots.
bool IsHostName(std::string_view host) {
  return !host.empty() && host.front() != '.' && host.front() != '-' &&
         std::all_of(host.begin(), host.end(), [](char c) { return IsAlnum(c) || c == '.' || c == '-'; });
}

// Checks the characters and asks for at least one colon, but does not parse the address. The
// shortest text accepted is "[::]", hence the 4.
bool IsBracketedIpv6(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  const std::string_view inner = host.substr(1, host.size() - 2);
  return inner.find(':') != std::string_view::npos &&
         std::all_of(inner.begin(), inner.end(), [](char c) { return IsHex(c) || c == ':' || c == '.'; });
}

// Path characters a URL carries as they are; '%' only before two hex digits.
bool IsPlainPath(std::string_view path) {
  constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/";
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '%') {
      // Both digits must lie inside the path, so a path ending in "%2" is refused. The loop then
      // passes over the two digits as ordinary characters.
      if (i + 2 >= path.size() || !IsHex(path[i + 1]) || !IsHex(path[i + 2])) return false;
    } else if (!IsAlnum(c) && kAllowed.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

PublicUrlCheck CheckPublicUrl(std::string_view text) {
  std::string scheme;
  for (std::string_view candidate : {"http", "https"}) {
    const std::size_t length = candidate.size() + 3;
    if (text.size() < length || text.substr(candidate.size(), 3) != "://") continue;
    const std::string_view given = text.substr(0, candidate.size());
    if (std::equal(given.begin(), given.end(), candidate.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
      scheme = candidate;
    }
  }
  if (scheme.empty()) return Refuse("wants an http:// or https:// address");
  std::string_view rest = text.substr(scheme.size() + 3);
  if (rest.find_first_of("?#") != std::string_view::npos) return Refuse("must not have a query or fragment");
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (authority.find('@') != std::string_view::npos) return Refuse("must not name a user or password");

  std::string_view host = authority;
  std::string_view port;
  const std::size_t colon = authority.rfind(':');
  // A colon with a ']' after it belongs to an IPv6 address: "[::1]" has no port, while
  // "[::1]:8080" splits into "[::1]" and "8080". An address without brackets, such as "::1",
  // splits into ":" and "1" and fails the host check.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    const bool digits = std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The order matters: std::stoi throws on empty or non-numeric text, and five digits at most
    // keep the value within an int.
    if (port.empty() || port.size() > 5 || !digits || std::stoi(std::string(port)) < 1 ||
        std::stoi(std::string(port)) > 65535) {
      return Refuse("has a bad port");
    }
  }
  if (!IsHostName(host) && !IsBracketedIpv6(host)) return Refuse("has no usable host");
  if (!IsPlainPath(path)) return Refuse("has characters a path cannot carry");
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return PublicUrlCheck{scheme + "://" + std::string(authority) + std::string(path), {}};
}

std::string AnswerBase(const std::string& checkedUrl) {
  constexpr std::string_view kTls = "https://";
  if (checkedUrl.compare(0, kTls.size(), kTls) != 0) return checkedUrl;
  return "http://" + checkedUrl.substr(kTls.size());
}

std::string ListenUrl(const std::string& host, int port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace kr7314svc
