/*
 * Finds the running executable by reading the /proc/self/exe link; a failed read gives an empty
 * string.
 */
#include <filesystem>
#include <system_error>

#include "base/Text.h"
#include "platform/ProgramPath.h"

namespace kr7314 {

std::wstring RunningProgramPath() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::wstring() : text::FromUtf8(path.string());
}

}  // namespace kr7314
