// Proxy settings held in environment variables: the user's own (the process
// environment) and the machine default (/etc/environment).
#include <cstdlib>
#include <fstream>
#include <map>
#include <utility>

#include "base/Text.h"
#include "platform/posix/PosixProxySources.h"

namespace kr7314 {

namespace {

using GetEnv = std::function<const char*(const char*)>;

// Lower case before upper case, as curl and most tools read them.
std::vector<const char*> VariablesForUrl(std::string_view url) {
  std::string scheme;
  if (const auto end = url.find("://"); end != std::string_view::npos)
    for (const char c : url.substr(0, end))
      scheme.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  std::vector<const char*> names;
  if (scheme == "http") names = {"http_proxy", "HTTP_PROXY"};
  if (scheme == "https") names = {"https_proxy", "HTTPS_PROXY"};
  // Added for every URL, but after the names of its scheme, so a setting for that scheme wins over
  // the general one.
  names.push_back("all_proxy");
  names.push_back("ALL_PROXY");
  return names;
}

std::wstring LookupVariables(const GetEnv& getenv, std::string_view url) {
  for (const char* name : VariablesForUrl(url)) {
    const char* value = getenv(name);
    // An empty value counts as unset and the search goes on: with https_proxy empty and ALL_PROXY
    // set, an https URL gets the value of ALL_PROXY.
    if (value && *value) return text::FromUtf8(value);
  }
  return {};
}

class CEnvironmentProxySource final : public IProxySource {
 public:
  explicit CEnvironmentProxySource(GetEnv getenv) : m_getenv(std::move(getenv)) {}
  std::wstring Lookup(std::string_view serviceRootUrl) override { return LookupVariables(m_getenv, serviceRootUrl); }

 private:
  GetEnv m_getenv;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Assignments of an environment file: NAME=VALUE lines, optionally after
// "export " and with the value in single or double quotes; blank lines and
// "#" comments skipped. A later assignment replaces an earlier one.
std::map<std::string, std::string, std::less<>> ReadEnvironmentFile(const std::filesystem::path& file) {
  std::map<std::string, std::string, std::less<>> variables;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view rest(line);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
    if (rest.empty() || rest.front() == '#') continue;
    if (rest.starts_with("export") && rest.size() > 6 && IsBlank(rest[6])) {
      rest.remove_prefix(6);
      while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    }
    const auto equals = rest.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string_view name = rest.substr(0, equals);
    std::string_view value = rest.substr(equals + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    variables.insert_or_assign(std::string(name), std::string(value));
  }
  return variables;
}

class CEnvironmentFileProxySource final : public IProxySource {
 public:
  explicit CEnvironmentFileProxySource(std::filesystem::path file) : m_file(std::move(file)) {}
  std::wstring Lookup(std::string_view serviceRootUrl) override {
    // Read afresh on every lookup: the file may change while the program runs.
    const auto variables = ReadEnvironmentFile(m_file);
    return LookupVariables(
        [&](const char* name) -> const char* {
          // The transparent std::less<> lets find take the view without building a string. The
          // returned pointer is into the local map, which lives until LookupVariables has
          // converted the value to its own wide string.
          const auto it = variables.find(std::string_view(name));
          return it == variables.end() ? nullptr : it->second.c_str();
        },
        serviceRootUrl);
  }

 private:
  std::filesystem::path m_file;
};

}  // namespace

std::unique_ptr<IProxySource> CreateEnvironmentProxySource(std::function<const char*(const char*)> getenv) {
  return std::make_unique<CEnvironmentProxySource>(std::move(getenv));
}

std::unique_ptr<IProxySource> CreateEnvironmentFileProxySource(std::filesystem::path file) {
  return std::make_unique<CEnvironmentFileProxySource>(std::move(file));
}

std::vector<std::unique_ptr<IProxySource>> CreatePlatformProxySources() {
  std::vector<std::unique_ptr<IProxySource>> sources;
  sources.push_back(CreateEnvironmentProxySource([](const char* name) { return std::getenv(name); }));
  sources.push_back(CreateLibproxySource());
  sources.push_back(CreateEnvironmentFileProxySource("/etc/environment"));
  return sources;
}

}  // namespace kr7314
