// The system's side of proxy discovery: WinHTTP's three calls and the stored
// "WinHttpSettings" registry value.
#include <windows.h>
#include <winhttp.h>

#include "base/WinApiNames.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WinProxySources.h"

namespace kr7314 {

namespace {

// Copies the text while the GlobalText still owns it, so the result outlives the memory WinHTTP
// gave. A null pointer becomes nothing, but an empty text stays a present, empty value;
// CAutoProxySource relies on that difference.
std::optional<std::wstring> Take(const GlobalText& text) {
  if (!text.get()) return std::nullopt;
  return std::wstring(text.get());
}

// unique_ptr calls this for a non-null handle only, so a failed WinHttpOpen closes nothing.
struct InternetDeleter {
  void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using UniqueInternet = std::unique_ptr<void, InternetDeleter>;

struct KeyDeleter {
  void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyDeleter>;

class CSystemWinHttp final : public IWinHttp {
 public:
  std::optional<UserProxySettings> UserSettings() override {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    // Owned at once, so every text the call gave is released on every path.
    const GlobalText autoConfigUrl(config.lpszAutoConfigUrl);
    const GlobalText proxy(config.lpszProxy);
    // Held only to be freed: UserProxySettings has no field for the bypass list, so it goes no
    // further.
    const GlobalText bypass(config.lpszProxyBypass);
    return UserProxySettings{config.fAutoDetect != FALSE, Take(autoConfigUrl), Take(proxy)};
  }

  // Opens a session for this one lookup and closes it on every return. The access type in the
  // answer is not looked at: an answer without a proxy text has a null pointer, which Take turns
  // into nothing.
  std::optional<std::wstring> ProxyForUrl(const std::wstring& url, const AutoProxyRequest& request) override {
    const UniqueInternet session(
        ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return std::nullopt;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    // Exactly one way is asked for. With autoDetect set, a URL in the request is ignored, and
    // lpszAutoConfigUrl stays null.
    if (request.autoDetect) {
      options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    } else {
      options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      // Borrowed, not copied: `request` must stay alive until WinHttpGetProxyForUrl returns.
      options.lpszAutoConfigUrl = request.autoConfigUrl.c_str();
    }
    options.fAutoLogonIfChallenged = FALSE;
    WINHTTP_PROXY_INFO info{};
    if (!::WinHttpGetProxyForUrl(session.get(), url.c_str(), &options, &info)) return std::nullopt;
    const GlobalText proxy(info.lpszProxy);
    const GlobalText bypass(info.lpszProxyBypass);
    return Take(proxy);
  }

  std::optional<std::wstring> DefaultProxy() override {
    WINHTTP_PROXY_INFO info{};
    if (!::WinHttpGetDefaultProxyConfiguration(&info)) return std::nullopt;
    const GlobalText proxy(info.lpszProxy);
    const GlobalText bypass(info.lpszProxyBypass);
    return Take(proxy);
  }
};

// True only for a 32-bit process on 64-bit Windows; a failed query counts as false and leads to
// the plain registry view.
bool IsWow64() {
  BOOL wow64 = FALSE;
  return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

// The value's bytes when it is a REG_BINARY of 20 bytes or more.
std::optional<std::string> ReadWinHttpSettingsValue(bool wow64) {
  HKEY opened = nullptr;
  const REGSAM access = wow64 ? (KEY_READ | KEY_WOW64_64KEY) : KEY_READ;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections", 0, access,
                      &opened) != ERROR_SUCCESS)
    return std::nullopt;
  const UniqueKey key(opened);
  DWORD type = 0;
  DWORD size = 0;
  if (::RegQueryValueExW(key.get(), L"WinHttpSettings", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_BINARY || size < 20)
    return std::nullopt;
  std::string value(size, '\0');
  if (::RegQueryValueExW(key.get(), L"WinHttpSettings", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
          ERROR_SUCCESS ||
      type != REG_BINARY)
    return std::nullopt;
  value.resize(size);
  return value;
}

}  // namespace

std::shared_ptr<IWinHttp> CreateSystemWinHttp() { return std::make_shared<CSystemWinHttp>(); }

std::vector<std::unique_ptr<IProxySource>> CreateWinProxySources(const std::shared_ptr<IWinHttp>& winHttp) {
  // A 32-bit client on 64-bit Windows reads the 64-bit view, where the header differs.
  const bool wow64 = IsWow64();
  std::vector<std::unique_ptr<IProxySource>> sources;
  sources.push_back(CreateUserProxySource(winHttp));
  sources.push_back(CreateAutoProxySource(winHttp));
  sources.push_back(CreateDefaultProxySource(winHttp));
  // The lambda runs at lookup time, after this function has returned, so it captures wow64 by
  // value. The view read and the header expected must match: 40 goes with the 64-bit view forced
  // for a 32-bit client, 24 with the plain one.
  sources.push_back(CreateWinHttpSettingsSource([wow64] { return ReadWinHttpSettingsValue(wow64); }, wow64 ? 40 : 24));
  return sources;
}

std::vector<std::unique_ptr<IProxySource>> CreatePlatformProxySources() {
  return CreateWinProxySources(CreateSystemWinHttp());
}

}  // namespace kr7314
