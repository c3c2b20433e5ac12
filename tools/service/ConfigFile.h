#pragma once
// config.json on disk: read whole, edited as JSON (keys the service does not
// know are kept), and replaced whole so that no reader ever sees half of it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ServiceConfig.h"

namespace kr7314svc {

// A change to the configuration's JSON; false, with `error` set, refuses it.
using ConfigEdit = std::function<bool(nlohmann::json& root, std::string& error)>;

// What an edit left in the file: its exact bytes and their meaning.
struct EditedConfig {
  std::string bytes;
  ServiceConfig config;
};

// Reads the file, applies `edit`, checks that the result is still a valid
// configuration and replaces the file with it. Callers that serve the
// configuration hold their readers' lock around this (ConfigStore::Edit).
std::optional<EditedConfig> EditConfigFile(const std::filesystem::path& file, const ConfigEdit& edit,
                                           std::string& error);

}  // namespace kr7314svc
