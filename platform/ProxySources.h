#pragma once
// Where the machine's proxy setting comes from. Each source answers with the
// proxy text exactly as it found it (a host and port, a list, a list per
// scheme), or with an empty text when it has none; callers take the first
// source that answers.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The POSIX sources one by one, so that each can be exercised on its own.

// The user's explicit setting: the variables for the URL's scheme
// (http_proxy/HTTP_PROXY or https_proxy/HTTPS_PROXY), then all_proxy/ALL_PROXY,
// read through `getenv`.
std::unique_ptr<IProxySource> CreateEnvironmentProxySource(
    std::function<const char*(const char*)> getenv);

// The machine default: the same variables as assigned in `file`
// (normally /etc/environment).
std::unique_ptr<IProxySource> CreateEnvironmentFileProxySource(std::filesystem::path file);

// Automatic configuration through libproxy (desktop settings, WPAD, PAC).
std::unique_ptr<IProxySource> CreateLibproxySource();

// What libproxy's answer list (null-terminated, may itself be null) means here:
// its first entry, where "direct://" counts as no proxy.
std::wstring ProxyFromLibproxyAnswer(const char* const* proxies);
