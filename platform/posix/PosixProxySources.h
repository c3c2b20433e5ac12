#pragma once
// The POSIX proxy sources one by one, so that each can be exercised on its own.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/ProxySources.h"

namespace kr7314 {

// The user's explicit setting: the variables for the URL's scheme
// (http_proxy/HTTP_PROXY or https_proxy/HTTPS_PROXY), then all_proxy/ALL_PROXY,
// read through `getenv`.
std::unique_ptr<IProxySource> CreateEnvironmentProxySource(std::function<const char*(const char*)> getenv);

// The machine default: the same variables as assigned in `file`
// (normally /etc/environment).
std::unique_ptr<IProxySource> CreateEnvironmentFileProxySource(std::filesystem::path file);

// Automatic configuration through libproxy (desktop settings, WPAD, PAC).
std::unique_ptr<IProxySource> CreateLibproxySource();

// What libproxy's answer list (null-terminated, may itself be null) means here:
// its first entry, where "direct://" counts as no proxy.
std::wstring ProxyFromLibproxyAnswer(const char* const* proxies);

}  // namespace kr7314
