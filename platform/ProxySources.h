#pragma once
// Where the machine's proxy setting comes from. Each source answers with the
// proxy text exactly as it found it (a host and port, a list, a list per
// scheme), or with an empty text when it has none; callers take the first
// source that answers.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kr7314 {

class IProxySource {
 public:
  virtual ~IProxySource() = default;
  // Proxy text for requests below `serviceRootUrl` (the service base URL
  // followed by "/"), or empty. May block (a configuration script is fetched).
  virtual std::wstring Lookup(std::string_view serviceRootUrl) = 0;
};

// The platform's sources, in the order they are to be consulted: the user's
// explicit setting, automatic configuration for the service root, the machine
// default.
std::vector<std::unique_ptr<IProxySource>> CreatePlatformProxySources();

}  // namespace kr7314
