#include "platform/ClientFiles.h"

namespace kr7314 {

std::string ClientFileName(ClientFile file) {
  switch (file) {
    case ClientFile::Current:
      return "kr7314";
    case ClientFile::New:
      return "new_kr7314";
    case ClientFile::Old:
      return "old_kr7314";
  }
  return {};
}

// A path, so the card's file is started and never one found elsewhere.
std::string NewClientCommand() { return "./" + ClientFileName(ClientFile::New); }

std::wstring ProgramBaseName(std::wstring_view programPath) {
  const std::size_t slash = programPath.rfind(L'/');
  return std::wstring(slash == std::wstring_view::npos ? programPath : programPath.substr(slash + 1));
}

}  // namespace kr7314
