#include "net/UserInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace kr7314 {

namespace {

TEST(UserInfo, AProxyIsShownWithoutUserNameOrPassword) {
  const struct {
    const wchar_t* proxy;
    const wchar_t* shown;
  } cases[] = {
      {L"http://proxy.example:3128", L"http://proxy.example:3128"},
      {L"proxy.example:3128", L"proxy.example:3128"},
      {L"http://user:secret@proxy.example:3128", L"http://proxy.example:3128"},
      {L"user:secret@proxy.example:3128", L"proxy.example:3128"},
      {L"http://user@proxy.example", L"http://proxy.example"},
      {L"user@proxy.example", L"proxy.example"},
      {L"http://us%40er:se%3Acr%40et@proxy.example:8080", L"http://proxy.example:8080"},
      {L"http://user:secret@[2001:db8::1]:3128", L"http://[2001:db8::1]:3128"},
      {L"[::1]:3128", L"[::1]:3128"},
      {L"socks5h://user:secret@127.0.0.1:1080", L"socks5h://127.0.0.1:1080"},
      {L"HTTPS://user:secret@proxy.example/", L"HTTPS://proxy.example/"},
      // Characters a careless password holds raw: nothing before the host's '@' is shown.
      {L"http://user:se@cr/et@proxy.example:3128", L"http://proxy.example:3128"},
      {L"user:a://b@proxy.example", L"proxy.example"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProxyWithoutUserInfo(c.proxy), c.shown) << "proxy " << std::wstring(c.proxy).size();
    EXPECT_EQ(std::wstring(ProxyWithoutUserInfo(c.proxy)).find(L"secret"), std::wstring::npos);
  }
}

TEST(UserInfo, AnAddressKeepsAnAtSignOfItsPath) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://127.0.0.1:8080/script/update.php", "http://127.0.0.1:8080/script/update.php"},
      {"https://user:secret@service.example/script/update.php", "https://service.example/script/update.php"},
      {"http://service.example/files/a@b.bin", "http://service.example/files/a@b.bin"},
      {"http://user:secret@service.example?q=a@b", "http://service.example?q=a@b"},
      {"http://u@[::1]:80#x@y", "http://[::1]:80#x@y"},
      {"not a url @ all", "not a url @ all"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlWithoutUserInfo(c.url), c.shown) << c.url;
}

}  // namespace

}  // namespace kr7314
