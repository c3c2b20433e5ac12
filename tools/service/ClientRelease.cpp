#include "ClientRelease.h"

#include <charconv>
#include <system_error>
#include <vector>

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> ReleaseFile(const fs::path& dataDir, const ClientRelease& release) {
  const fs::path file = dataDir / release.file;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec)) || ec) return std::nullopt;
  return file;
}

}  // namespace

std::optional<std::string> ClientUpdateAnswer(const fs::path& dataDir, const std::optional<ClientRelease>& release,
                                              std::string_view clientVersion, std::string_view publicUrl) {
  if (!release) return std::nullopt;
  long long version = 0;
  const char* end = clientVersion.data() + clientVersion.size();
  const auto parsed = std::from_chars(clientVersion.data(), end, version);
  if (clientVersion.empty() || parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
  if (version >= release->version) return std::nullopt;
  const std::string name = fs::path(release->file).filename().string();
  if (!IsPlainPathComponent(name) || !ReleaseFile(dataDir, *release)) return std::nullopt;
  return "Client Update: " + std::string(publicUrl) + "/client/" + name;
}

std::string PlatformOfUserAgent(std::string_view userAgent) {
  const std::size_t open = userAgent.find('(');
  const std::size_t close = userAgent.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  std::string token(userAgent.substr(open + 1, close - open - 1));
  for (char& c : token) {
    if (c == ' ') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return token;
}

std::optional<ClientRelease> ReleaseFor(const ServiceConfig& config, std::string_view platform) {
  if (platform.empty()) return config.client;
  const auto found = config.clients.find(std::string(platform));
  if (found == config.clients.end()) return std::nullopt;
  return found->second;
}

std::optional<fs::path> ClientFile(const fs::path& dataDir, const ServiceConfig* config, std::string_view name) {
  if (!config || name.empty()) return std::nullopt;
  std::vector<ClientRelease> releases;
  if (config->client) releases.push_back(*config->client);
  for (const auto& [platform, release] : config->clients) releases.push_back(release);
  for (const ClientRelease& release : releases) {
    if (name == fs::path(release.file).filename().string()) return ReleaseFile(dataDir, release);
  }
  return std::nullopt;
}

}  // namespace kr7314svc
