#pragma once
// An older data folder's releases moved into the store by import-config:
// the live software/ tree becomes the first release (active), the client
// files config.json names become the platforms' client releases and the
// accounts' manuals their own manuals, so that config.json needs none of
// them any more.
#include <filesystem>
#include <string>

#include "Database.h"
#include "ServiceConfig.h"

namespace kr7314svc {

struct ReleaseImport {
  long long release = 0;  // the release software/ became; 0: none made
  int clients = 0;
  int manuals = 0;
};

// Publishes what `config` (the data folder's config.json) and software/
// hold into the store in `database` and objects/. The tree is published
// only into a store that has no release yet, so a second import adds none;
// a client or manual file that is missing (and so was never served) is
// told on stderr and left out.
bool ImportReleases(const std::filesystem::path& dataDir, const ServiceConfig& config, Database& database,
                    ReleaseImport& imported, std::string& error);

// The manual an account is given as a path below the data folder (as
// config.json and `accounts add|set --manual` name it), published as that
// account's own manual.
bool PublishAccountManual(const std::filesystem::path& dataDir, const std::string& manualPath,
                          const std::string& serial, Database& database, std::string& error);

}  // namespace kr7314svc
