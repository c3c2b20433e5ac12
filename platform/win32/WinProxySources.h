#pragma once
// The Windows proxy sources one by one, over a seam in front of WinHTTP so
// that each can be exercised with a fake.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ProxySources.h"

namespace kr7314 {

// The current user's settings as WinHttpGetIEProxyConfigForCurrentUser gives them.
struct UserProxySettings {
  bool autoDetect = false;
  std::optional<std::wstring> autoConfigUrl;
  std::optional<std::wstring> proxy;
};

// How WinHttpGetProxyForUrl is to find the proxy.
struct AutoProxyRequest {
  bool autoDetect = false;     // WPAD through DHCP and DNS
  std::wstring autoConfigUrl;  // the configuration script, when not detecting
};

class IWinHttp {
 public:
  virtual ~IWinHttp() = default;
  // Nothing when the call fails.
  virtual std::optional<UserProxySettings> UserSettings() = 0;
  // The proxy text for `url`; nothing when the call fails or gives none.
  virtual std::optional<std::wstring> ProxyForUrl(const std::wstring& url, const AutoProxyRequest& request) = 0;
  // The proxy text of WinHttpGetDefaultProxyConfiguration, whatever its access type.
  virtual std::optional<std::wstring> DefaultProxy() = 0;
};

std::shared_ptr<IWinHttp> CreateSystemWinHttp();

// (1) the user's explicit proxy.
std::unique_ptr<IProxySource> CreateUserProxySource(std::shared_ptr<IWinHttp> winHttp);
// (2) when the user has no explicit proxy: automatic detection when it is on
// (then only detection), else the user's configuration script, for the URL.
std::unique_ptr<IProxySource> CreateAutoProxySource(std::shared_ptr<IWinHttp> winHttp);
// (3) WinHTTP's machine default.
std::unique_ptr<IProxySource> CreateDefaultProxySource(std::shared_ptr<IWinHttp> winHttp);
// (4) the stored "WinHttpSettings" value, as `readValue` gives its bytes (nothing when it cannot be read).
std::unique_ptr<IProxySource> CreateWinHttpSettingsSource(std::function<std::optional<std::string>()> readValue,
                                                          std::uint32_t expectedHeader);

// The four in their order over `winHttp` and the registry.
std::vector<std::unique_ptr<IProxySource>> CreateWinProxySources(const std::shared_ptr<IWinHttp>& winHttp);

// The proxy text a "WinHttpSettings" value holds: header `expectedHeader`,
// then 0, flags with bit 1 set, the text's length L below 1024 and the text's
// L bytes, each one character. Empty for anything else.
std::wstring ProxyFromWinHttpSettings(std::string_view value, std::uint32_t expectedHeader);

}  // namespace kr7314
