#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/WinApiNames.h"
#include "platform/win32/WinProxySources.h"

namespace kr7314 {

namespace {

// WinHTTP as a test script says, recording what the sources asked.
class FakeWinHttp final : public IWinHttp {
 public:
  std::optional<UserProxySettings> user;
  std::optional<std::wstring> forUrl;
  std::optional<std::wstring> machineDefault;

  std::vector<std::wstring> urlsAsked;
  std::vector<AutoProxyRequest> requests;
  int defaultAsked = 0;

  std::optional<UserProxySettings> UserSettings() override { return user; }
  std::optional<std::wstring> ProxyForUrl(const std::wstring& url, const AutoProxyRequest& request) override {
    urlsAsked.push_back(url);
    requests.push_back(request);
    return forUrl;
  }
  std::optional<std::wstring> DefaultProxy() override {
    ++defaultAsked;
    return machineDefault;
  }
};

// What discovery does with the sources: the first text that is not empty.
std::wstring FirstFound(const std::vector<std::unique_ptr<IProxySource>>& sources, std::string_view url) {
  for (const auto& source : sources)
    if (auto found = source->Lookup(url); !found.empty()) return found;
  return {};
}

constexpr std::string_view kRoot = "http://127.0.0.1:8314/";

TEST(WinProxySourcesTest, OrderAndWhatEachSourceTakes) {
  const UserProxySettings fixed{true, L"http://pac/", L"http=a:1;https=b:2"};
  const UserProxySettings detectAndScript{true, L"http://pac/", std::nullopt};
  const UserProxySettings scriptOnly{false, L"http://pac/", std::nullopt};
  const UserProxySettings nothing{false, std::nullopt, std::nullopt};
  const UserProxySettings emptyProxy{true, std::nullopt, L""};
  const struct {
    const char* name;
    std::optional<UserProxySettings> user;
    std::optional<std::wstring> forUrl;
    std::optional<std::wstring> machineDefault;
    std::wstring expected;
    std::optional<AutoProxyRequest> asked;  // what automatic configuration was asked, if anything
    bool defaultAsked;
  } cases[] = {
      {"a fixed list per scheme wins unchanged", fixed, L"auto:1", L"default:1", L"http=a:1;https=b:2", std::nullopt,
       false},
      {"detection only when a script is also set", detectAndScript, L"detected:8080", L"default:1",
       L"detected:8080", AutoProxyRequest{true, L""}, false},
      {"detection finding nothing goes on to the default", detectAndScript, std::nullopt, L"default:1",
       L"default:1", AutoProxyRequest{true, L""}, true},
      {"the script when detection is off", scriptOnly, L"script:3128", std::nullopt, L"script:3128",
       AutoProxyRequest{false, L"http://pac/"}, false},
      {"an empty answer for the URL counts as nothing", scriptOnly, L"", L"default:1", L"default:1",
       AutoProxyRequest{false, L"http://pac/"}, true},
      {"no user setting: straight to the default", nothing, L"auto:1", L"default:1", L"default:1", std::nullopt,
       true},
      {"an explicit empty proxy asks no automatic configuration", emptyProxy, L"auto:1", L"default:1",
       L"default:1", std::nullopt, true},
      {"the user's settings cannot be read", std::nullopt, L"auto:1", L"default:1", L"default:1", std::nullopt, true},
      {"nothing anywhere", nothing, std::nullopt, std::nullopt, L"", std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto fake = std::make_shared<FakeWinHttp>();
    fake->user = c.user;
    fake->forUrl = c.forUrl;
    fake->machineDefault = c.machineDefault;
    std::vector<std::unique_ptr<IProxySource>> sources;
    sources.push_back(CreateUserProxySource(fake));
    sources.push_back(CreateAutoProxySource(fake));
    sources.push_back(CreateDefaultProxySource(fake));
    EXPECT_EQ(FirstFound(sources, kRoot), c.expected) << c.name;
    if (c.asked) {
      ASSERT_EQ(fake->requests.size(), 1u) << c.name;
      EXPECT_EQ(fake->urlsAsked[0], L"http://127.0.0.1:8314/") << c.name;
      EXPECT_EQ(fake->requests[0].autoDetect, c.asked->autoDetect) << c.name;
      EXPECT_EQ(fake->requests[0].autoConfigUrl, c.asked->autoConfigUrl) << c.name;
    } else {
      EXPECT_TRUE(fake->requests.empty()) << c.name;
    }
    EXPECT_EQ(fake->defaultAsked > 0, c.defaultAsked) << c.name;
  }
}

TEST(WinProxySourcesTest, PlatformListEndsWithTheStoredWinHttpSetting) {
  const auto fake = std::make_shared<FakeWinHttp>();
  fake->user = UserProxySettings{};
  const auto sources = CreateWinProxySources(fake);
  ASSERT_EQ(sources.size(), 4u);
  fake->machineDefault = L"default:1";
  EXPECT_EQ(sources[2]->Lookup(kRoot), L"default:1");
  EXPECT_EQ(fake->defaultAsked, 1);
}

std::string U32(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
}

std::string Settings(std::uint32_t header, std::uint32_t second, std::uint32_t flags, std::uint32_t length,
                     const std::string& rest) {
  return U32(header) + U32(second) + U32(flags) + U32(length) + rest;
}

TEST(WinHttpSettingsTest, StoredValueGivesItsProxyTextOnlyWhenWellFormed) {
  const std::string proxy = "proxy:8080";
  const std::string bypass = U32(0) + "<local>";
  const std::string long1023(1023, 'p');
  const struct {
    const char* name;
    std::string value;
    std::uint32_t expectedHeader;
    std::wstring expected;
  } cases[] = {
      {"well formed", Settings(24, 0, 3, 10, proxy + bypass), 24, L"proxy:8080"},
      {"other flag bits ignored", Settings(24, 0, 0xF2, 10, proxy + bypass), 24, L"proxy:8080"},
      {"the 64-bit view's header", Settings(40, 0, 2, 10, proxy + bypass), 40, L"proxy:8080"},
      {"flags bit 1 clear", Settings(24, 0, 1, 10, proxy + bypass), 24, L""},
      {"another header", Settings(40, 0, 2, 10, proxy + bypass), 24, L""},
      {"second header value not zero", Settings(24, 1, 2, 10, proxy + bypass), 24, L""},
      {"L = 1023 with 1039 bytes", Settings(24, 0, 2, 1023, long1023), 24, std::wstring(1023, L'p')},
      {"L = 1024", Settings(24, 0, 2, 1024, std::string(1024, 'p')), 24, L""},
      {"shorter than 16 + L", Settings(24, 0, 2, 11, proxy + "\0\0"), 24, L""},
      {"shorter than 20 bytes", Settings(24, 0, 2, 2, "ab").substr(0, 18), 24, L""},
      {"bytes widened without a code page", Settings(24, 0, 2, 4, "\xE9\xFF:1" + bypass), 24, L"\u00E9\u00FF:1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProxyFromWinHttpSettings(c.value, c.expectedHeader), c.expected) << c.name;
    const auto source = CreateWinHttpSettingsSource([&] { return std::optional<std::string>(c.value); },
                                                    c.expectedHeader);
    EXPECT_EQ(source->Lookup(kRoot), c.expected) << c.name;
  }
  EXPECT_EQ(CreateWinHttpSettingsSource([] { return std::optional<std::string>(); }, 24)->Lookup(kRoot), L"");
}

// The current user's connection settings in the registry, replaced for one
// test and put back after it.
class UserConnectionSettings {
 public:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  static constexpr const wchar_t* kValue = L"DefaultConnectionSettings";

  UserConnectionSettings() {
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &m_key, nullptr) !=
        ERROR_SUCCESS)
      m_key = nullptr;
    DWORD size = 0;
    if (m_key && ::RegQueryValueExW(m_key, kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      m_saved.emplace(size, '\0');
      ::RegQueryValueExW(m_key, kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(m_saved->data()), &size);
    }
  }
  ~UserConnectionSettings() {
    if (!m_key) return;
    if (m_saved)
      ::RegSetValueExW(m_key, kValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(m_saved->data()),
                       static_cast<DWORD>(m_saved->size()));
    else
      ::RegDeleteValueW(m_key, kValue);
    ::RegCloseKey(m_key);
  }
  UserConnectionSettings(const UserConnectionSettings&) = delete;
  UserConnectionSettings& operator=(const UserConnectionSettings&) = delete;

  // flags: 2 a proxy, 4 a configuration script, 8 automatic detection.
  bool Set(std::uint32_t flags, const std::string& proxy, const std::string& script) {
    const std::string value = U32(0x46) + U32(1) + U32(flags) + U32(static_cast<std::uint32_t>(proxy.size())) +
                              proxy + U32(0) + U32(static_cast<std::uint32_t>(script.size())) + script +
                              std::string(32, '\0');
    return m_key && ::RegSetValueExW(m_key, kValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(value.data()),
                                     static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
  }

 private:
  HKEY m_key = nullptr;
  std::optional<std::string> m_saved;
};

// Serves one configuration script over HTTP on 127.0.0.1 to whoever asks, until destroyed.
class LocalScriptServer {
 public:
  explicit LocalScriptServer(std::string script) : m_script(std::move(script)) {
    WSADATA data{};
    m_started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    m_listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (m_listener == INVALID_SOCKET ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~LocalScriptServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener != INVALID_SOCKET) ::closesocket(m_listener);
    if (m_started) ::WSACleanup();
  }
  LocalScriptServer(const LocalScriptServer&) = delete;
  LocalScriptServer& operator=(const LocalScriptServer&) = delete;

  int port() const { return m_port; }
  int served() const { return m_served; }

 private:
  void Serve() {
    while (!m_stop) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(m_listener, &readable);
      timeval wait{0, 50 * 1000};
      if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
      const SOCKET client = ::accept(m_listener, nullptr, nullptr);
      if (client == INVALID_SOCKET) continue;
      std::string request;
      char buffer[2048];
      // Up to the end of the request's head; a client that stalls is dropped after a second.
      const DWORD timeout = 1000;
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                                 "Content-Length: " + std::to_string(m_script.size()) +
                                 "\r\nConnection: close\r\n\r\n" + m_script;
      ::send(client, answer.data(), static_cast<int>(answer.size()), 0);
      ::shutdown(client, SD_SEND);
      ::closesocket(client);
      ++m_served;
    }
  }

  std::string m_script;
  bool m_started = false;
  SOCKET m_listener = INVALID_SOCKET;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_served{0};
  std::thread m_thread;
};

// WinHTTP itself, with the user's settings in the registry (wine reads them there).
TEST(SystemWinHttpTest, UsersFixedProxyAndConfigurationScript) {
  UserConnectionSettings settings;
  const auto winHttp = CreateSystemWinHttp();

  ASSERT_TRUE(settings.Set(2, "http=127.0.0.1:3128;https=127.0.0.1:3129", ""));
  EXPECT_EQ(CreateUserProxySource(winHttp)->Lookup(kRoot), L"http=127.0.0.1:3128;https=127.0.0.1:3129");
  EXPECT_EQ(CreateAutoProxySource(winHttp)->Lookup(kRoot), L"");

  const LocalScriptServer server(
      "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:3130\"; }\n");
  ASSERT_NE(server.port(), 0);
  ASSERT_TRUE(settings.Set(4, "", "http://127.0.0.1:" + std::to_string(server.port()) + "/proxy.pac"));
  const auto user = winHttp->UserSettings();
  ASSERT_TRUE(user);
  EXPECT_FALSE(user->autoDetect);
  EXPECT_EQ(CreateUserProxySource(winHttp)->Lookup(kRoot), L"");
  EXPECT_EQ(CreateAutoProxySource(winHttp)->Lookup(kRoot), L"127.0.0.1:3130");
  EXPECT_GE(server.served(), 1);
}

}  // namespace

}  // namespace kr7314
