#pragma once
// Base URL (scheme and host) of the update web service: the build setting,
// overridden at run time by the environment variable KR7314_SERVICE_URL.
#include <string>

namespace kr7314 {

std::string ServiceBaseUrl();
// The address set when the program was built, and whether the environment overrides it.
std::string BuiltInServiceBaseUrl();
bool ServiceBaseUrlOverridden();
std::wstring ServiceUrl(const wchar_t* path);  // base URL followed by `path`

}  // namespace kr7314
