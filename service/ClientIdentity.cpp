#include "service/ClientIdentity.h"

// Generated into the build folder from KR7314_PUBLISHER_KEY and
// KR7314_SERVICE_KEY: each defines its setting as a string literal. Never
// committed.
#include "kr7314_publisher_key.h"
#include "kr7314_service_key.h"

namespace kr7314 {

#ifndef KR7314_CLIENT_VERSION
#error "KR7314_CLIENT_VERSION must be defined by the build"
#endif

#define KR7314_TEXT_(x) #x
#define KR7314_TEXT(x) KR7314_TEXT_(x)

extern const wchar_t kClientVersion[] = L"" KR7314_TEXT(KR7314_CLIENT_VERSION);
extern const std::uint32_t kClientVersionNumber = KR7314_CLIENT_VERSION;
extern const char kPublisherKeyHex[] = KR7314_PUBLISHER_KEY;
extern const char kServiceKeyHex[] = KR7314_SERVICE_KEY;
extern const char kClientVersionTag[] = "KR7314-CLIENT-VERSION=" KR7314_TEXT(KR7314_CLIENT_VERSION) ";";

}  // namespace kr7314
