#pragma once
// Client self-update: a client older than its platform's release is told
// where to fetch it ("Client Update: PUBLIC_URL/client/NAME"), and the
// release file is served by GET below /client/. The file is served as it is
// stored: the publisher signs it with kr7314-sign before it goes there.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ServiceConfig.h"

namespace kr7314svc {

// The platform a client's user agent names: empty for an agent without a
// token in parentheses (the Windows client's), else the token in lower case
// with '-' for blanks ("orv-updater/1.0 (Linux x86_64)": "linux-x86_64").
std::string PlatformOfUserAgent(std::string_view userAgent);
// The release for `platform` (PlatformOfUserAgent): "client" for Windows,
// the entry of "clients" for the others; nothing when there is none.
std::optional<ClientRelease> ReleaseFor(const ServiceConfig& config, std::string_view platform);

// The 'C' answer when `clientVersion` (the request's, decimal) is below the
// release's and the release file exists; nothing otherwise, also for a
// missing or unreadable version. `publicUrl` is the service's checked public
// base address (PublicUrl.h).
std::optional<std::string> ClientUpdateAnswer(const std::filesystem::path& dataDir,
                                              const std::optional<ClientRelease>& release,
                                              std::string_view clientVersion, std::string_view publicUrl);

// The file a GET of /client/NAME serves: a platform's release file, when
// NAME is its name (a plain GET says nothing of its platform).
std::optional<std::filesystem::path> ClientFile(const std::filesystem::path& dataDir, const ServiceConfig* config,
                                                std::string_view name);

}  // namespace kr7314svc
