#pragma once
// The configuration the running service answers with, kept equal to
// config.json. Changes the service makes itself go through Edit() and are
// served at once; changes made to the file from outside are found by its
// bytes, not its modification time, which two writes within one clock tick
// (or a restored timestamp) share.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ConfigFile.h"
#include "ServiceConfig.h"

namespace kr7314svc {

class ConfigStore {
 public:
  explicit ConfigStore(std::filesystem::path file);
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  // The first read: false, with `error` set, when the file is missing or not
  // a valid configuration.
  bool Load(std::string& error);

  // The configuration as the file holds it now. While the file is missing or
  // broken the last good one stays, and stderr is told once per bad content.
  // Null only before a successful Load().
  std::shared_ptr<const ServiceConfig> Current();

  // Applies `edit` to the file and serves the result, both under the lock
  // Current() takes, so no request sees the change half made.
  bool Edit(const ConfigEdit& edit, std::string& error);

 private:
  // Why the file's content could not be taken, and that content.
  struct Refusal {
    std::string error;
    std::string bytes;
    bool operator==(const Refusal&) const = default;
  };
  // Re-reads the file and takes its content when it changed; the lock is held.
  std::optional<Refusal> Refresh();

  const std::filesystem::path file_;
  std::mutex mutex_;
  std::shared_ptr<const ServiceConfig> config_;
  std::string bytes_;            // the text config_ was made from
  std::optional<Refusal> told_;  // on stderr already: not repeated every request
};

}  // namespace kr7314svc
