#include "ConfigFile.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "Digest.h"

namespace kr7314svc {
namespace fs = std::filesystem;

std::optional<std::string> ReadWholeFile(const fs::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot open " + file.string();
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = "cannot read " + file.string();
    return std::nullopt;
  }
  return std::move(text).str();
}

bool ReplaceFileAtomically(const fs::path& file, std::string_view bytes, std::string& error) {
  // A name of its own, so that two writers (the service and a confirm
  // command) never write into the same temporary file.
  const auto unique = RandomHex(8);
  if (!unique) {
    error = "no random name for a temporary file";
    return false;
  }
  const fs::path temp = file.string() + "." + *unique + ".tmp";
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      error = "cannot write " + temp.string();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, file, ec);
  if (ec) {
    error = "cannot replace " + file.string() + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

std::optional<EditedConfig> EditConfigFile(const fs::path& file, const ConfigEdit& edit, std::string& error) {
  const auto text = ReadWholeFile(file, error);
  if (!text) return std::nullopt;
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
