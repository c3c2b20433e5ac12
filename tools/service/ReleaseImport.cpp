#include "ReleaseImport.h"

#include <cstdio>
#include <system_error>

#include "ClientRelease.h"
#include "ObjectStore.h"
#include "ReleasePublish.h"
#include "ReleaseStore.h"

namespace kr7314svc {
namespace fs = std::filesystem;

bool ImportReleases(const fs::path& dataDir, const ServiceConfig& config, Database& database, ReleaseImport& imported,
                    std::string& error) {
  const auto rows = MakeReleaseRows(database);
  const ObjectStore objects(dataDir / "objects");
  const fs::path software = dataDir / "software";
  std::error_code ec;
  if (fs::is_directory(software, ec)) {
    const auto releases = rows->ListReleases(error);
    if (!releases) return false;
    if (releases->empty()) {
      const auto published = PublishRelease(software, "imported from software/", config.manifestPatterns, objects,
                                            *rows, error);
      if (!published || !rows->ActivateRelease(published->number, error)) return false;
      imported.release = published->number;
    }
  }
  // A file config.json names that is not there was never served: it is
  // told and left out, as it was.
  const auto present = [&](const std::string& file) {
    if (fs::is_regular_file(dataDir / file, ec)) return true;
    std::fprintf(stderr, "import-config: %s is not there: not published\n", (dataDir / file).c_str());
    return false;
  };
  const auto client = [&](const std::string& platform, const ClientRelease& release) {
    if (!present(release.file)) return true;
    if (!PublishClient(platform, dataDir / release.file, release.version, objects, *rows, error)) return false;
    ++imported.clients;
    return true;
  };
  if (config.client && !client(kWindowsPlatform, *config.client)) return false;
  for (const auto& [platform, release] : config.clients) {
    if (!client(platform, release)) return false;
  }
  for (const Account& account : config.accounts) {
    if (account.manual.empty() || !present(account.manual)) continue;
    if (!PublishManual(dataDir / account.manual, account.serial, objects, *rows, error)) return false;
    ++imported.manuals;
  }
  return true;
}

bool PublishAccountManual(const fs::path& dataDir, const std::string& manualPath, const std::string& serial,
                          Database& database, std::string& error) {
  const auto rows = MakeReleaseRows(database);
  return PublishManual(dataDir / manualPath, serial, ObjectStore(dataDir / "objects"), *rows, error);
}

}  // namespace kr7314svc
