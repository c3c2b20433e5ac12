#include "net/ServiceBaseUrl.h"

#include <cstdlib>

#include "base/Text.h"

namespace kr7314 {

namespace {

const char* FromEnvironment() {
  const char* value = std::getenv("KR7314_SERVICE_URL");
  return value && *value ? value : nullptr;
}

}  // namespace

std::string ServiceBaseUrl() {
  const char* fromEnvironment = FromEnvironment();
  std::string url = fromEnvironment ? fromEnvironment : KR7314_SERVICE_URL_DEFAULT;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string BuiltInServiceBaseUrl() { return KR7314_SERVICE_URL_DEFAULT; }

bool ServiceBaseUrlOverridden() { return FromEnvironment() != nullptr; }

std::wstring ServiceUrl(const wchar_t* path) { return text::FromUtf8(ServiceBaseUrl()) + path; }

}  // namespace kr7314
