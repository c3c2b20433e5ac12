#pragma once
// Uploaded unit logs, kept as logs/<serial>/<folder>/<name> in the data
// folder. Folder and name come from the unit and are checked so that nothing
// they say can reach outside logs/<serial>/.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kr7314svc {

// A folder announced by the unit: '/'-separated components below its log
// root, or empty for the root itself. No value when it is refused: absolute,
// "." or ".." components, empty components, '\', ':', NUL or other control
// characters.
std::optional<std::filesystem::path> ParseLogFolder(std::string_view value);

// A bare file name: one component under the same rules.
bool IsAcceptableLogName(std::string_view name);

class LogStore {
 public:
  explicit LogStore(std::filesystem::path logsRoot);

  // Writes the file (replacing an earlier one of that name); false on a
  // refused serial, folder or name, or when it cannot be written.
  bool Store(const std::string& serial, const std::filesystem::path& folder,
             std::string_view name, std::string_view contents, std::string& error) const;

 private:
  std::filesystem::path root_;
};

}  // namespace kr7314svc
