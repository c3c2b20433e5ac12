#include "net/UserInfo.h"

#include <algorithm>

namespace kr7314 {

namespace {

bool IsSchemeChar(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where the authority begins: after "scheme://", or at the start when the
// text names no scheme ("user:secret@host:3128").
template <typename Char>
std::size_t AuthorityStart(std::basic_string_view<Char> text) {
  std::size_t i = 0;
  while (i < text.size() && IsSchemeChar(static_cast<char32_t>(text[i]))) ++i;
  if (i > 0 && text.size() - i >= 3 && text[i] == Char(':') && text[i + 1] == Char('/') && text[i + 2] == Char('/'))
    return i + 3;
  return 0;
}

// `text` with [start, at] (the user information and its '@') left out.
template <typename Char>
std::basic_string<Char> Without(std::basic_string_view<Char> text, std::size_t start, std::size_t at) {
  std::basic_string<Char> shown(text.substr(0, start));
  shown.append(text.substr(at + 1));
  return shown;
}

}  // namespace

std::wstring ProxyWithoutUserInfo(std::wstring_view proxy) {
  const std::size_t start = AuthorityStart(proxy);
  const std::size_t at = proxy.rfind(L'@');
  if (at == std::wstring_view::npos || at < start) return std::wstring(proxy);
  return Without(proxy, start, at);
}

std::string UrlWithoutUserInfo(std::string_view url) {
  const std::size_t start = AuthorityStart(url);
  if (start == 0) return std::string(url);
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  return Without(url, start, at);
}

}  // namespace kr7314
