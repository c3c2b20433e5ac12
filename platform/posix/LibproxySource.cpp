// Automatic proxy configuration through libproxy: the desktop's proxy settings,
// WPAD and PAC scripts, asked for the service root.
#include <proxy.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/Text.h"
#include "platform/posix/PosixProxySources.h"

namespace kr7314 {

namespace {

struct FactoryDeleter {
  void operator()(pxProxyFactory* factory) const { px_proxy_factory_free(factory); }
};
struct ProxyListDeleter {
  void operator()(char** proxies) const { px_proxy_factory_free_proxies(proxies); }
};

class CLibproxySource final : public IProxySource {
 public:
  std::wstring Lookup(std::string_view serviceRootUrl) override {
    // A factory per lookup: it keeps no state between calls that we rely on,
    // and two threads may look up at once.
    const std::unique_ptr<pxProxyFactory, FactoryDeleter> factory(px_proxy_factory_new());
    if (!factory) return {};
    const std::string url(serviceRootUrl);
    // Blocks while a PAC script is fetched and run; the caller waits.
    const std::unique_ptr<char*, ProxyListDeleter> proxies(px_proxy_factory_get_proxies(factory.get(), url.c_str()));
    return ProxyFromLibproxyAnswer(proxies.get());
  }
};

}  // namespace

std::wstring ProxyFromLibproxyAnswer(const char* const* proxies) {
  if (!proxies || !proxies[0] || std::strcmp(proxies[0], "direct://") == 0) return {};
  return text::FromUtf8(proxies[0]);
}

std::unique_ptr<IProxySource> CreateLibproxySource() { return std::make_unique<CLibproxySource>(); }

}  // namespace kr7314
