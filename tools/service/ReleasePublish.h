#pragma once
// Publishing: a folder becomes an immutable release (its files copied into
// the object store once, its list with sizes, MD5s and manifest flags worked
// out once and recorded), and single files become a platform's client
// release or a manual.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ObjectStore.h"
#include "ReleaseRows.h"

namespace kr7314svc {

struct PublishedRelease {
  long long number = 0;
  std::size_t files = 0;
  std::size_t added = 0;  // objects the store did not hold before
  std::uint64_t bytes = 0;
  std::vector<std::string> skipped;  // files left out, with the reason
};

// `patterns` (globs, ManifestPatterns in ServiceConfig.h) set the manifest
// flags. Refuses a folder with nothing to list, more than a list holds, or a
// file that changes while it is copied.
std::optional<PublishedRelease> PublishRelease(const std::filesystem::path& folder, const std::string& note,
                                               const std::vector<std::string>& patterns, const ObjectStore& objects,
                                               ReleaseRows& rows, std::string& error);

// The manifest patterns of <dataDir>/config.json (none when it names none or
// is missing); no value, `error` set, when the file is unreadable or not a
// configuration, so that nothing is published without its flags.
std::optional<std::vector<std::string>> ConfiguredManifestPatterns(const std::filesystem::path& dataDir,
                                                                   std::string& error);

// `platform` as ClientBuild has it; the file is served under its own name.
bool PublishClient(const std::string& platform, const std::filesystem::path& file, int version,
                   const ObjectStore& objects, ReleaseRows& rows, std::string& error);

// `serial` empty: the default manual.
bool PublishManual(const std::filesystem::path& file, const std::string& serial, const ObjectStore& objects,
                   ReleaseRows& rows, std::string& error);

}  // namespace kr7314svc
