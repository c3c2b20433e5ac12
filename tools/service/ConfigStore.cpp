/*
 * Serves immutable snapshots of the configuration and swaps in a new one when the file's text
 * differs. One mutex covers the file access and the cached state, so config_ and bytes_ change
 * together. A caller holding an older snapshot keeps it intact after a swap.
 */
#include "ConfigStore.h"

#include <cstdio>
#include <utility>

#include "WholeFile.h"

namespace kr7314svc {

ConfigStore::ConfigStore(std::filesystem::path file) : file_(std::move(file)) {}

bool ConfigStore::Load(std::string& error) {
  std::lock_guard lock(mutex_);
  if (const auto refusal = Refresh()) {
    error = refusal->error;
    return false;
  }
  return true;
}

std::shared_ptr<const ServiceConfig> ConfigStore::Current() {
  std::lock_guard lock(mutex_);
  auto refusal = Refresh();
  // A different error or different bad bytes count as news. A good read clears told_, so the same
  // breakage is reported again if it returns later.
  if (refusal && refusal != told_) {
    std::fprintf(stderr, "configuration not reloaded: %s\n", refusal->error.c_str());
  }
  told_ = std::move(refusal);
  return config_;
}

bool ConfigStore::Edit(const ConfigEdit& edit, std::string& error) {
  std::lock_guard lock(mutex_);
  auto edited = EditConfigFile(file_, edit, error);
  if (!edited) return false;
  config_ = std::make_shared<const ServiceConfig>(std::move(edited->config));
  bytes_ = std::move(edited->bytes);
  told_.reset();
  return true;
}

// The file is small: reading it whole on every request costs less than the
// request itself, and it is parsed only when its bytes differ.
std::optional<ConfigStore::Refusal> ConfigStore::Refresh() {
  std::string error;
  auto text = ReadWholeFile(file_, error);
  // Without text to compare, repeated read failures are told apart by their error alone.
  if (!text) return Refusal{std::move(error), {}};
  // bytes_ starts empty, so without the config_ test an empty file would pass as already loaded.
  if (config_ && *text == bytes_) return std::nullopt;
  ConfigLoad load = ParseConfig(*text);
  if (!load.config) return Refusal{file_.string() + ": " + load.error, std::move(*text)};
  config_ = std::make_shared<const ServiceConfig>(std::move(*load.config));
  bytes_ = std::move(*text);
  return std::nullopt;
}

}  // namespace kr7314svc
