#include <windows.h>

#include <string>

#include "base/WinApiNames.h"
#include "platform/ProgramPath.h"

namespace kr7314 {

std::wstring RunningProgramPath() {
  // A path may be longer than MAX_PATH: grow until the name is not cut.
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return {};
    if (length < size) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 4);
  }
  return {};
}

}  // namespace kr7314
