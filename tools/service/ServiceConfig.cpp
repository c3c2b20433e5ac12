/*
 * Turns the configuration's JSON text into a ServiceConfig and back, and holds the tests on
 * patterns and names that go with it. ParseConfig gives either a complete configuration or a
 * message alone: the first bad entry ends the whole parse, and exceptions of the JSON library
 * become messages too. ConfigToJson writes the keys ParseConfig reads, with the same state words.
 * Registrations pass through both ways as raw JSON that nothing here looks into.
 */
#include "ServiceConfig.h"

#include <fnmatch.h>

#include <set>

namespace kr7314svc {
namespace {

std::optional<AccountState> StateFromText(const std::string& text) {
  if (text == "registered") return AccountState::Registered;
  if (text == "U") return AccountState::NeedsRegistration;
  if (text == "P") return AccountState::AwaitingConfirmation;
  return std::nullopt;
}

const char* StateToText(AccountState state) {
  switch (state) {
    case AccountState::Registered:
      return "registered";
    case AccountState::NeedsRegistration:
      return "U";
    case AccountState::AwaitingConfirmation:
      return "P";
  }
  // Reached only for a value outside the enumerators. Without a default label, a compiler can warn
  // when a new state has no case.
  return "registered";
}

ConfigLoad Fail(std::string message) { return ConfigLoad{std::nullopt, std::move(message)}; }

}  // namespace

// The result points into `accounts`, so it holds only until that vector changes. The search is
// linear and the match exact.
const Account* ServiceConfig::FindAccount(std::string_view serial) const {
  for (const Account& account : accounts) {
    if (account.serial == serial) return &account;
  }
  return nullptr;
}

bool ServiceConfig::IsManifestPath(const std::string& slashPath) const {
  return MatchesAnyPattern(manifestPatterns, slashPath);
}

bool MatchesAnyPattern(const std::vector<std::string>& patterns, const std::string& slashPath) {
  for (const std::string& pattern : patterns) {
    // With no flags, a wildcard also matches '/' and a leading dot: "*.cfg" matches both "a/b.cfg"
    // and ".cfg".
    if (fnmatch(pattern.c_str(), slashPath.c_str(), 0) == 0) return true;
  }
  return false;
}

bool IsPlainPathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // The cast matters where char is signed: the byte 0xC3 of a UTF-8 letter would be -61, below
    // 0x20, and be refused as a control character.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

ConfigLoad ParseConfig(std::string_view jsonText) {
  // With exceptions turned off, malformed text gives a discarded value, which the next line tests.
  const nlohmann::json root = nlohmann::json::parse(jsonText, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return Fail("not a JSON object");
  try {
    ServiceConfig config;
    std::set<std::string> serials;
    for (const auto& item : root.value("accounts", nlohmann::json::array())) {
      Account account;
      account.serial = item.at("serial").get<std::string>();
      account.password = item.at("password").get<std::string>();
      const auto state = StateFromText(item.value("state", std::string("registered")));
      // A missing state counts as registered, but an unknown word fails the file.
      if (!state) return Fail("account " + account.serial + ": unknown state");
      account.state = *state;
      account.manual = item.value("manual", std::string());
      if (!IsPlainPathComponent(account.serial) || account.serial.find('&') != std::string::npos) {
        return Fail("account serial '" + account.serial + "' is not usable");
      }
      if (account.password.empty()) return Fail("account " + account.serial + ": empty password");
      // insert() reports false in `second` when the serial was seen before, so duplicates never
      // reach the list.
      if (!serials.insert(account.serial).second) return Fail("duplicate serial " + account.serial);
      config.accounts.push_back(std::move(account));
    }
    for (const auto& pattern : root.value("manifest_patterns", nlohmann::json::array())) {
      config.manifestPatterns.push_back(pattern.get<std::string>());
    }
    const auto release = [](const nlohmann::json& item) {
      return ClientRelease{item.at("version").get<int>(), item.at("file").get<std::string>()};
    };
    // A null "client" counts as absent, while a null "clients" is refused below because it is not
    // an object.
    if (root.contains("client") && !root.at("client").is_null()) config.client = release(root.at("client"));
    if (root.contains("clients")) {
      if (!root.at("clients").is_object()) return Fail("clients: not an object of platforms");
      for (const auto& [platform, item] : root.at("clients").items()) config.clients[platform] = release(item);
    }
    if (root.contains("registrations")) config.registrations = root.at("registrations");
    return ConfigLoad{std::move(config), {}};
  } catch (const nlohmann::json::exception& e) {
    // Missing keys and values of the wrong type, thrown by at(), value() and get(), end up here.
    return Fail(e.what());
  }
}

nlohmann::json ConfigToJson(const ServiceConfig& config) {
  nlohmann::json accounts = nlohmann::json::array();
  for (const Account& account : config.accounts) {
    nlohmann::json item = {
        {"serial", account.serial}, {"password", account.password}, {"state", StateToText(account.state)}};
    // Left out when empty, since ParseConfig reads a missing "manual" as empty.
    if (!account.manual.empty()) item["manual"] = account.manual;
    accounts.push_back(std::move(item));
  }
  nlohmann::json root = {{"accounts", std::move(accounts)},
                         {"manifest_patterns", config.manifestPatterns},
                         {"registrations", config.registrations}};
  const auto release = [](const ClientRelease& r) { return nlohmann::json{{"version", r.version}, {"file", r.file}}; };
  if (config.client) root["client"] = release(*config.client);
  if (!config.clients.empty()) {
    nlohmann::json clients = nlohmann::json::object();
    for (const auto& [platform, r] : config.clients) clients[platform] = release(r);
    root["clients"] = std::move(clients);
  }
  return root;
}

}  // namespace kr7314svc
