#include "net/ProxyDiscovery.h"

#include <memory>
#include <utility>
#include <vector>

#include "net/ServiceBaseUrl.h"
#include "platform/ProxySources.h"

namespace kr7314 {

bool DiscoverProxy(std::wstring& proxy, std::span<IProxySource* const> sources, std::string_view serviceRootUrl) {
  for (IProxySource* source : sources) {
    std::wstring found = source->Lookup(serviceRootUrl);
    if (!found.empty()) {
      proxy = std::move(found);
      return true;
    }
  }
  return false;
}

bool DiscoverProxy(std::wstring& proxy) {
  const auto owned = CreatePlatformProxySources();
  std::vector<IProxySource*> sources;
  for (const auto& source : owned) sources.push_back(source.get());
  return DiscoverProxy(proxy, sources, ServiceBaseUrl() + "/");
}

}  // namespace kr7314
