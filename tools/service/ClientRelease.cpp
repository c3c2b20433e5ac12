#include "ClientRelease.h"

#include <charconv>
#include <system_error>

#include "ServiceConfig.h"

namespace kr7314svc {

std::optional<std::string> ClientUpdateAnswer(const std::optional<ClientBuild>& release, std::string_view clientVersion,
                                              std::string_view publicUrl) {
  if (!release) return std::nullopt;
  long long version = 0;
  const char* end = clientVersion.data() + clientVersion.size();
  const auto parsed = std::from_chars(clientVersion.data(), end, version);
  if (clientVersion.empty() || parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
  if (version >= release->version) return std::nullopt;
  if (!IsPlainPathComponent(release->name)) return std::nullopt;
  return "Client Update: " + std::string(publicUrl) + "/client/" + release->name;
}

std::string PlatformOfUserAgent(std::string_view userAgent) {
  const std::size_t open = userAgent.find('(');
  const std::size_t close = userAgent.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return kWindowsPlatform;
  std::string token(userAgent.substr(open + 1, close - open - 1));
  for (char& c : token) {
    if (c == ' ') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return token;
}

}  // namespace kr7314svc
