#include "ReleasePublish.h"

#include <chrono>
#include <system_error>

#include <nlohmann/json.hpp>

#include "FileList.h"
#include "ReleaseTree.h"
#include "ServiceConfig.h"
#include "WholeFile.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

std::optional<StoredObject> StoreOneFile(const fs::path& file, const ObjectStore& objects, std::string& error) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    error = file.string() + " is not a file";
    return std::nullopt;
  }
  auto object = objects.PutFile(file, error);
  if (object && object->size == 0) {
    error = file.string() + " is empty";
    return std::nullopt;
  }
  return object;
}

std::optional<std::string> ServedName(const fs::path& file, std::string& error) {
  std::string name = file.filename().string();
  if (!IsPlainPathComponent(name) || name.find_first_of("?#%") != std::string::npos) {
    error = "'" + name + "' cannot be served as a file name";
    return std::nullopt;
  }
  return name;
}

}  // namespace

std::optional<std::vector<std::string>> ConfiguredManifestPatterns(const fs::path& dataDir, std::string& error) {
  const fs::path file = dataDir / "config.json";
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::vector<std::string>{};
  const auto text = ReadWholeFile(file, error);
  if (!text) return std::nullopt;
  const auto root = nlohmann::json::parse(*text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    error = file.string() + ": not a JSON object";
    return std::nullopt;
  }
  const auto patterns = root.value("manifest_patterns", nlohmann::json::array());
  std::vector<std::string> out;
  for (const auto& pattern : patterns.is_array() ? patterns : nlohmann::json::array({nullptr})) {
    if (!pattern.is_string()) {
      error = file.string() + ": manifest_patterns is not a list of texts";
      return std::nullopt;
    }
    out.push_back(pattern.get<std::string>());
  }
  return out;
}

std::optional<PublishedRelease> PublishRelease(const fs::path& folder, const std::string& note,
                                               const std::vector<std::string>& patterns, const ObjectStore& objects,
                                               ReleaseRows& rows, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = folder.string() + " is not a folder";
    return std::nullopt;
  }
  // A copy is written without pause, so one untouched for an hour was
  // left by a publish that was stopped.
  objects.RemoveStaleCopies(std::chrono::hours(1));
  TreeScan scan = ScanReleaseTree(folder);
  if (scan.files.empty()) {
    error = folder.string() + " holds no file a unit can receive";
    return std::nullopt;
  }
  if (scan.files.size() > kMaxListEntries) {
    error = std::to_string(scan.files.size()) + " files: a list holds at most " + std::to_string(kMaxListEntries);
    return std::nullopt;
  }
  PublishedRelease published;
  std::vector<ReleaseFile> files;
  files.reserve(scan.files.size());
  for (const TreeFile& tree : scan.files) {
    const auto object = objects.PutFile(tree.file, error);
    if (!object) return std::nullopt;
    // The listed size and the stored bytes must be one version of the file.
    if (object->size != tree.size) {
      error = tree.slashPath + " changed while it was published";
      return std::nullopt;
    }
    files.push_back({tree.listPath, object->sha256, static_cast<std::uint32_t>(object->size),
                     MatchesAnyPattern(patterns, tree.slashPath), object->md5});
    published.added += object->added ? 1 : 0;
    published.bytes += object->size;
  }
  const auto number = rows.AddRelease(note, patterns, files, error);
  if (!number) return std::nullopt;
  published.number = *number;
  published.files = files.size();
  published.skipped = std::move(scan.skipped);
  return published;
}

bool PublishClient(const std::string& platform, const fs::path& file, int version, const ObjectStore& objects,
                   ReleaseRows& rows, std::string& error) {
  if (platform.empty() || !IsPlainPathComponent(platform)) {
    error = "'" + platform + "' is not a platform name";
    return false;
  }
  if (version <= 0) {
    error = "a client version is a positive number";
    return false;
  }
  const auto name = ServedName(file, error);
  if (!name) return false;
  const auto object = StoreOneFile(file, objects, error);
  if (!object) return false;
  return rows.SetClient({platform, version, *name, object->sha256}, error);
}

bool PublishManual(const fs::path& file, const std::string& serial, const ObjectStore& objects, ReleaseRows& rows,
                   std::string& error) {
  const auto name = ServedName(file, error);
  if (!name) return false;
  const auto object = StoreOneFile(file, objects, error);
  if (!object) return false;
  return rows.SetManual({serial, *name, object->sha256}, error);
}

}  // namespace kr7314svc
