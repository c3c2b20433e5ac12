#include "ClientRelease.h"

#include <charconv>
#include <system_error>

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

std::optional<fs::path> ClientFile(const fs::path& dataDir, const std::optional<ClientRelease>& release,
                                   std::string_view name) {
  if (!release || name.empty() || name != fs::path(release->file).filename().string()) return std::nullopt;
  return ReleaseFile(dataDir, *release);
}

}  // namespace kr7314svc
