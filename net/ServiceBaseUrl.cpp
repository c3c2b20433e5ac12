#include "net/ServiceBaseUrl.h"

#include <cstdlib>

#include "base/Text.h"

namespace kr7314 {

std::string ServiceBaseUrl() {
  const char* fromEnvironment = std::getenv("KR7314_SERVICE_URL");
  std::string url = (fromEnvironment && *fromEnvironment) ? fromEnvironment : KR7314_SERVICE_URL_DEFAULT;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::wstring ServiceUrl(const wchar_t* path) { return text::FromUtf8(ServiceBaseUrl()) + path; }

}  // namespace kr7314
