/*
 * Edits the configuration in memory and replaces the file only as the last step, so each earlier
 * failure leaves it as it was.
 */
#include "ConfigFile.h"

#include "WholeFile.h"

namespace kr7314svc {
namespace fs = std::filesystem;

std::optional<EditedConfig> EditConfigFile(const fs::path& file, const ConfigEdit& edit, std::string& error) {
  const auto text = ReadWholeFile(file, error);
  if (!text) return std::nullopt;
  // With false as the last argument a syntax error yields a discarded value instead of an
  // exception.
  nlohmann::json root = nlohmann::json::parse(*text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    error = file.string() + ": not a JSON object";
    return std::nullopt;
  }
  if (!edit(root, error)) return std::nullopt;
  EditedConfig edited;
  try {
    edited.bytes = root.dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {  // text that is not UTF-8
    error = e.what();
    return std::nullopt;
  }
  // Parses the very bytes about to be written, so the returned config and bytes always agree.
  ConfigLoad checked = ParseConfig(edited.bytes);
  if (!checked.config) {
    error = "the change would leave " + file.string() + " unusable: " + checked.error;
    return std::nullopt;
  }
  edited.config = std::move(*checked.config);
  if (!ReplaceFileAtomically(file, edited.bytes, error)) return std::nullopt;
  return edited;
}

}  // namespace kr7314svc
