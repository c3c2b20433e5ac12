#include "net/CurlGlobal.h"

#include <curl/curl.h>

#include <mutex>

namespace kr7314 {

void CurlGlobalInit() {
  static std::once_flag once;
  // A failure here is not reported: curl_easy_init then fails too, and every
  // Perform of such a session returns a non-zero code.
  std::call_once(once, [] { (void)curl_global_init(CURL_GLOBAL_ALL); });
}

}  // namespace kr7314
