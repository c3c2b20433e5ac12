#include "platform/ClientFiles.h"

namespace kr7314 {

std::string ClientFileName(ClientFile file) {
  switch (file) {
    case ClientFile::Current:
      return "kr7314.exe";
    case ClientFile::New:
      return "new_kr7314.exe";
    case ClientFile::Old:
      return "old_kr7314.exe";
  }
  return {};
}

// A path, so the card's file is started and never one found on the search path.
std::string NewClientCommand() { return ".\\" + ClientFileName(ClientFile::New); }

std::wstring ProgramBaseName(std::wstring_view programPath) {
  const std::size_t separator = programPath.find_last_of(L"\\/");
  return std::wstring(separator == std::wstring_view::npos ? programPath : programPath.substr(separator + 1));
}

}  // namespace kr7314
