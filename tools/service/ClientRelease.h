#pragma once
// Client self-update: a client older than its platform's release is told
// where to fetch it ("Client Update: PUBLIC_URL/client/NAME"), and the
// release file is served by GET below /client/. The file is served as it was
// published: the publisher signs it with kr7314-sign before that.
#include <optional>
#include <string>
#include <string_view>

#include "ReleaseRows.h"

namespace kr7314svc {

// The platform name of the client whose user agent names none.
inline constexpr const char* kWindowsPlatform = "windows";

// The platform a client's user agent names: "windows" for an agent without
// a token in parentheses (the Windows client's), else the token in lower
// case with '-' for blanks ("orv-updater/1.0 (Linux x86_64)": "linux-x86_64").
std::string PlatformOfUserAgent(std::string_view userAgent);

// The 'C' answer when `clientVersion` (the request's, decimal) is below the
// release's; nothing otherwise, also for no release or a missing or
// unreadable version. `publicUrl` is the service's checked public base
// address (PublicUrl.h).
std::optional<std::string> ClientUpdateAnswer(const std::optional<ClientBuild>& release, std::string_view clientVersion,
                                              std::string_view publicUrl);

}  // namespace kr7314svc
