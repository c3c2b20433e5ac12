#pragma once
// Which proxy the machine is configured to use for the update web service.
#include <span>
#include <string>
#include <string_view>

namespace kr7314 {

class IProxySource;

// Consults the platform's proxy sources in order for the service root. On yes
// `proxy` holds the first non-empty text a source gave, unchanged; on no it is
// left as it was.
bool DiscoverProxy(std::wstring& proxy);

// The same over the given sources; each is asked for `serviceRootUrl`, and the
// ones after the first that answers are not consulted.
bool DiscoverProxy(std::wstring& proxy, std::span<IProxySource* const> sources, std::string_view serviceRootUrl);

}  // namespace kr7314
