#pragma once
// The service's configuration file (config.json in the data folder):
//
// {
//   "accounts": [
//     {"serial": "123456789", "password": "...", "state": "registered"},
//     {"serial": "223456789", "password": "...", "state": "U"},
//     {"serial": "323456789", "password": "...", "state": "P", "manual": "manuals/en.pdf"}
//   ],
//   "manifest_patterns": ["*.cfg"],
//   "client": {"version": 307, "file": "client/kr7314.exe"},
//   "clients": {"linux-x86_64": {"version": 307, "file": "client/kr7314"}},
//   "registrations": []
// }
//
// state: "registered" (gets the file list), "U" (registration required),
// "P" (confirmation e-mail not yet confirmed).
// manifest_patterns: globs ('*', '?', '[...]', '*' also crosses '/') matched
// against a file's '/'-separated path in the folder a release is published
// from; a match sets the manifest flag of its list entry (ReleasePublish.h).
// "client" is the Windows client's release (its user agent names no
// platform); "clients" holds the other platforms' by the token their user
// agent names ("Linux x86_64" is "linux-x86_64"). They, the accounts'
// "manual" and the software/ tree of an older folder are published into the
// store by import-config (ReleaseImport.h); the service reads none of them.
// "accounts" and "registrations" are those of an older data folder: only
// import-config reads them, to move them into the store (Store.h), and the
// service refuses to start while they are here.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kr7314svc {

enum class AccountState { Registered, NeedsRegistration, AwaitingConfirmation };

struct Account {
  std::string serial;
  std::string password;
  AccountState state = AccountState::Registered;
  std::string manual;  // path below the data folder; empty when none
};

struct ClientRelease {
  int version = 0;
  std::string file;  // path below the data folder
};

struct ServiceConfig {
  std::vector<Account> accounts;
  std::vector<std::string> manifestPatterns;
  std::optional<ClientRelease> client;           // Windows
  std::map<std::string, ClientRelease> clients;  // by platform token
  nlohmann::json registrations = nlohmann::json::array();

  const Account* FindAccount(std::string_view serial) const;
  bool IsManifestPath(const std::string& slashPath) const;
};

struct ConfigLoad {
  std::optional<ServiceConfig> config;
  std::string error;  // set when config is empty
};

ConfigLoad ParseConfig(std::string_view jsonText);
nlohmann::json ConfigToJson(const ServiceConfig& config);

// True when one of the glob patterns matches the '/'-separated path.
bool MatchesAnyPattern(const std::vector<std::string>& patterns, const std::string& slashPath);

// A serial becomes a folder name under logs/: it must be one plain component.
bool IsPlainPathComponent(std::string_view name);

}  // namespace kr7314svc
