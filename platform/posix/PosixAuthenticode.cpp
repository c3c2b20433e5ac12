#include "platform/Authenticode.h"

namespace kr7314 {

// Programs here carry no Authenticode signature, and nothing here could
// judge one: a Windows program's signature is never trusted.
bool SystemTrustsAuthenticode(const std::filesystem::path&, const std::string&, std::wstring& cause) {
  cause = L"this system has no Authenticode verifier";
  return false;
}

}  // namespace kr7314
