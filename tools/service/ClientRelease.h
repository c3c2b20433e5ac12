#pragma once
// Client self-update: a client older than the configured release is told
// where to fetch it ("Client Update: PUBLIC_URL/client/NAME"), and the
// release file is served by GET below /client/. The file is served as it is
// stored: the publisher signs it with kr7314-sign before it goes there.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ServiceConfig.h"

namespace kr7314svc {

// The 'C' answer when `clientVersion` (the request's, decimal) is below the
// release's and the release file exists; nothing otherwise, also for a
// missing or unreadable version. `publicUrl` is the service's checked public
// base address (PublicUrl.h).
std::optional<std::string> ClientUpdateAnswer(const std::filesystem::path& dataDir,
                                              const std::optional<ClientRelease>& release,
                                              std::string_view clientVersion, std::string_view publicUrl);

// The file a GET of /client/NAME serves: the release file, when NAME is its name.
std::optional<std::filesystem::path> ClientFile(const std::filesystem::path& dataDir,
                                                const std::optional<ClientRelease>& release, std::string_view name);

}  // namespace kr7314svc
