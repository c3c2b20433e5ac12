// WinHTTP itself, as the client meets it: the user's connection settings
// in the registry (wine reads them there) and a configuration script served
// on 127.0.0.1. The settings are the whole prefix's, so this suite runs alone.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "base/WinApiNames.h"
#include "platform/win32/WinProxySources.h"

namespace kr7314 {

namespace {

constexpr std::string_view kRoot = "http://127.0.0.1:8314/";

std::string U32(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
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

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  // Under wine the process has been seen to hang on its way out after the
  // proxy script ran (in the libraries' unloading, never in the test): the
  // results are written, so the process ends without unloading them.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}
