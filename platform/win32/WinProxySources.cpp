// The order of the Windows proxy sources, and what each takes from WinHTTP.
#include "platform/win32/WinProxySources.h"

#include <utility>

#include "base/Text.h"

namespace kr7314 {

namespace {

class CUserProxySource final : public IProxySource {
 public:
  explicit CUserProxySource(std::shared_ptr<IWinHttp> winHttp) : m_winHttp(std::move(winHttp)) {}
  std::wstring Lookup(std::string_view) override {
    const auto settings = m_winHttp->UserSettings();
    return settings && settings->proxy ? *settings->proxy : std::wstring();
  }

 private:
  std::shared_ptr<IWinHttp> m_winHttp;
};

class CAutoProxySource final : public IProxySource {
 public:
  explicit CAutoProxySource(std::shared_ptr<IWinHttp> winHttp) : m_winHttp(std::move(winHttp)) {}
  std::wstring Lookup(std::string_view serviceRootUrl) override {
    const auto settings = m_winHttp->UserSettings();
    // An explicit proxy (even an empty one) means the user chose no automatic configuration.
    if (!settings || settings->proxy) return {};
    AutoProxyRequest request;
    if (settings->autoDetect) {
      request.autoDetect = true;  // detection only, even with a script configured
    } else if (settings->autoConfigUrl && !settings->autoConfigUrl->empty()) {
      request.autoConfigUrl = *settings->autoConfigUrl;
    } else {
      return {};
    }
    return m_winHttp->ProxyForUrl(text::FromUtf8(serviceRootUrl), request).value_or(std::wstring());
  }

 private:
  std::shared_ptr<IWinHttp> m_winHttp;
};

class CDefaultProxySource final : public IProxySource {
 public:
  explicit CDefaultProxySource(std::shared_ptr<IWinHttp> winHttp) : m_winHttp(std::move(winHttp)) {}
  std::wstring Lookup(std::string_view) override { return m_winHttp->DefaultProxy().value_or(std::wstring()); }

 private:
  std::shared_ptr<IWinHttp> m_winHttp;
};

class CWinHttpSettingsSource final : public IProxySource {
 public:
  CWinHttpSettingsSource(std::function<std::optional<std::string>()> readValue, std::uint32_t expectedHeader)
      : m_readValue(std::move(readValue)), m_expectedHeader(expectedHeader) {}
  std::wstring Lookup(std::string_view) override {
    const auto value = m_readValue();
    return value ? ProxyFromWinHttpSettings(*value, m_expectedHeader) : std::wstring();
  }

 private:
  std::function<std::optional<std::string>()> m_readValue;
  std::uint32_t m_expectedHeader;
};

// Little endian, built from the highest byte down: 18 00 00 00 gives 0, 0, 0, then 0x18 = 24. The
// cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the others. The
// caller must make sure that offset + 4 bytes exist.
std::uint32_t ReadU32(std::string_view bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

std::wstring ProxyFromWinHttpSettings(std::string_view value, std::uint32_t expectedHeader) {
  constexpr std::size_t kTextOffset = 16;
  constexpr std::uint32_t kMaxLength = 1024;
  constexpr std::uint32_t kProxyConfigured = 2;
  if (value.size() < 20 || ReadU32(value, 0) != expectedHeader || ReadU32(value, 4) != 0 ||
      (ReadU32(value, 8) & kProxyConfigured) == 0)
    return {};
  const std::uint32_t length = ReadU32(value, 12);
  if (length >= kMaxLength || kTextOffset + length > value.size()) return {};
  std::wstring proxy;
  // One byte, one character, no code page: 0x80..0xFF become U+0080..U+00FF.
  for (const char c : value.substr(kTextOffset, length))
    proxy.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return proxy;
}

// The source shares ownership of `winHttp`, so the same object can serve several sources. It must
// not be null, since Lookup uses it unchecked.
std::unique_ptr<IProxySource> CreateUserProxySource(std::shared_ptr<IWinHttp> winHttp) {
  return std::make_unique<CUserProxySource>(std::move(winHttp));
}

std::unique_ptr<IProxySource> CreateAutoProxySource(std::shared_ptr<IWinHttp> winHttp) {
  return std::make_unique<CAutoProxySource>(std::move(winHttp));
}

std::unique_ptr<IProxySource> CreateDefaultProxySource(std::shared_ptr<IWinHttp> winHttp) {
  return std::make_unique<CDefaultProxySource>(std::move(winHttp));
}

// `expectedHeader` must suit the registry view `readValue` reads; with any other header Lookup
// gives an empty string.
std::unique_ptr<IProxySource> CreateWinHttpSettingsSource(std::function<std::optional<std::string>()> readValue,
                                                          std::uint32_t expectedHeader) {
  return std::make_unique<CWinHttpSettingsSource>(std::move(readValue), expectedHeader);
}

}  // namespace kr7314
