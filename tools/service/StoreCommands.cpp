/*
 * Fills a store from the command line, either leaving it empty or loading it from config.json.
 * Both commands check their arguments first, returning 2 for wrong usage, 1 for a failed step and
 * 0 on success. The import reads and parses the file, opens the store, hashes the passwords, adds
 * accounts and registrations, then the releases, and only at the end strips the moved keys from
 * the file. Each step returns early on failure, so the file is edited only after everything before
 * it has succeeded.
 */
#include "StoreCommands.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "CommandLine.h"
#include "ConfigFile.h"
#include "ReleaseImport.h"
#include "ServiceConfig.h"
#include "Store.h"
#include "WholeFile.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

// Anything but an array gives no registrations, and an entry that is no object or lacks a string
// serial is skipped without an error, so the result can be shorter than the list.
std::vector<StoredRegistration> RegistrationsOf(const nlohmann::json& list) {
  std::vector<StoredRegistration> registrations;
  if (!list.is_array()) return registrations;
  for (const auto& entry : list) {
    if (!entry.is_object() || !entry.contains("serial") || !entry["serial"].is_string()) continue;
    StoredRegistration registration;
    registration.serial = entry["serial"].get<std::string>();
    registration.lang = entry.value("lang", std::string("ja"));
    registration.received = entry.contains("received") && entry["received"].is_number_integer()
                                ? entry["received"].get<long long>()
                                : UnixNow();
    nlohmann::json fields = nlohmann::json::object();
    // Every key but the three with their own column goes into the fields object with its JSON
    // value unchanged: {"serial": "A1", "lang": "en", "city": "X"} is stored with lang "en" and
    // fields {"city":"X"}.
    for (const auto& [key, value] : entry.items()) {
      if (key != "serial" && key != "lang" && key != "received") fields[key] = value;
    }
    registration.fields = fields.dump();
    registrations.push_back(std::move(registration));
  }
  return registrations;
}

}  // namespace

bool ImportConfig(const fs::path& dataDir, const std::string& databaseUrl, const ScryptCost& cost,
                  ConfigImport& imported, std::string& error) {
  const fs::path file = dataDir / "config.json";
  const auto text = ReadWholeFile(file, error);
  if (!text) return false;
  const ConfigLoad loaded = ParseConfig(*text);
  if (!loaded.config) {
    error = file.string() + ": " + loaded.error;
    return false;
  }
  auto store = Store::Open(dataDir, databaseUrl, true, error);
  if (!store) return false;

  std::vector<std::string> passwords;
  // The passwords are collected in account order because the loop below pairs hash i with account
  // i; skipping or reordering one here would give units each other's passwords.
  for (const Account& account : loaded.config->accounts) passwords.push_back(account.password);
  const auto hashes = HashPasswords(passwords, cost);
  if (!hashes) {
    error = "cannot hash the passwords";
    return false;
  }
  std::vector<StoredAccount> accounts;
  for (std::size_t i = 0; i < loaded.config->accounts.size(); ++i) {
    const Account& account = loaded.config->accounts[i];
    accounts.push_back({account.serial, (*hashes)[i], account.state, account.manual, false});
  }
  const auto added = store->ImportMissing(accounts, RegistrationsOf(loaded.config->registrations), error);
  if (!added) return false;
  // What was not added counts as kept: with 5 accounts in the file and 3 added, kept is 2.
  imported = ConfigImport{added->accounts, added->registrations,
                          static_cast<long long>(accounts.size()) - added->accounts};
  ReleaseImport releases;
  // Releases are taken from the loaded configuration before the client keys are erased below; a
  // failure here leaves those keys in the file for another run.
  if (!ImportReleases(dataDir, *loaded.config, store->Db(), releases, error)) return false;

  const nlohmann::json root = nlohmann::json::parse(*text, nullptr, false);
  // A file with none of the four keys is not rewritten, so a repeated import leaves it untouched.
  // A key that is present but holds an empty list still leads to the rewrite.
  if (!root.contains("accounts") && !root.contains("registrations") && !root.contains("client") &&
      !root.contains("clients"))
    return true;
  return EditConfigFile(
             file,
             [](nlohmann::json& config, std::string&) {
               // Erasing a key the object lacks does nothing, so the file may hold just some of
               // the four; other settings stay.
               config.erase("accounts");
               config.erase("registrations");
               config.erase("client");
               config.erase("clients");
               return true;
             },
             error)
      .has_value();
}

int InitCommand(int argc, char** argv) {
  std::string error;
  const auto args = ParseCommandArgs(argc, argv, 2, {"--data", "--database"}, error);
  if (!args || !args->words.empty() || !args->Option("--data")) {
    std::fprintf(stderr, "%s\nusage: kr7314-service init --data DIR [--database URL]\n", error.c_str());
    return 2;
  }
  const fs::path data = *args->Option("--data");
  std::error_code ec;
  fs::create_directories(data / "logs", ec);
  if (ec) {
    std::fprintf(stderr, "init: cannot create %s: %s\n", data.c_str(), ec.message().c_str());
    return 1;
  }
  const fs::path config = data / "config.json";
  // An existing config.json is kept as it is, so init can be run on a folder already in use.
  if (!fs::exists(config, ec)) {
    if (!WriteWholeFile(config, "{\n  \"manifest_patterns\": []\n}\n", error)) {
      std::fprintf(stderr, "init: %s\n", error.c_str());
      return 1;
    }
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write, ec);
  }
  if (!OpenCommandStore(*args, true, "init")) return 1;
  std::printf("store ready for %s\n", data.c_str());
  return 0;
}

int ImportConfigCommand(int argc, char** argv) {
  std::string error;
  const auto args = ParseCommandArgs(argc, argv, 2, {"--data", "--database", "--cost"}, error);
  if (!args || !args->words.empty() || !args->Option("--data")) {
    std::fprintf(stderr, "%s\nusage: kr7314-service import-config --data DIR [--database URL] [--cost COST]\n",
                 error.c_str());
    return 2;
  }
  const auto cost = CostOption(*args, "import-config");
  if (!cost) return 2;
  ConfigImport imported;
  if (!ImportConfig(*args->Option("--data"), args->Option("--database").value_or(""), *cost, imported, error)) {
    std::fprintf(stderr, "import-config: %s\n", error.c_str());
    return 1;
  }
  std::printf("imported %lld accounts and %lld registrations", imported.accounts, imported.registrations);
  if (imported.kept > 0) std::printf(" (%lld accounts were in the store already and kept)", imported.kept);
  std::printf("; config.json holds no account now\n");
  return 0;
}

}  // namespace kr7314svc
