#pragma once
// Base URL (scheme and host) of the update web service: the build setting,
// overridden at run time by the environment variable KR7314_SERVICE_URL.
#include <string>

namespace kr7314 {

std::string ServiceBaseUrl();
std::wstring ServiceUrl(const wchar_t* path);  // base URL followed by `path`

}  // namespace kr7314
