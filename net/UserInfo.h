#pragma once
// Proxies and addresses as they may be shown: a proxy setting may carry a
// user name and password ("http://user:secret@host:3128"), and no output,
// detail line, history or log may show a password.
#include <string>
#include <string_view>

namespace kr7314 {

// `proxy` without what comes before its host's '@': scheme, host, port and
// path stay. A proxy has no path, so everything up to the last '@' is taken
// for user information, whatever it holds ('/', ':', another '@').
std::wstring ProxyWithoutUserInfo(std::wstring_view proxy);

// A URL without the user information of its authority (up to the first '/',
// '?' or '#' after "scheme://"); the path may hold an '@' of its own.
std::string UrlWithoutUserInfo(std::string_view url);

}  // namespace kr7314
