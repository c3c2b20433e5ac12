#pragma once
// What this build of the client is: its version, the publisher whose
// signature it trusts on a newer client and the service whose signature it
// wants on an update answer. All are build settings (KR7314_CLIENT_VERSION,
// KR7314_PUBLISHER_KEY, KR7314_SERVICE_KEY); they live in one small
// translation unit so that a build of the same source with other values
// relinks only that unit.
#include <cstdint>

namespace kr7314 {

// The client's version, sent with every update request and shown in the title.
extern const wchar_t kClientVersion[];
extern const std::uint32_t kClientVersionNumber;
// Hex of the publisher's 32-byte Ed25519 public key; empty when none was set,
// and then no new client is ever accepted.
extern const char kPublisherKeyHex[];
// Hex of the update service's 32-byte Ed25519 public key; empty when none
// was set, and then update answers are taken unsigned.
extern const char kServiceKeyHex[];
// Lets the signing tool read the version a client binary was built as.
extern const char kClientVersionTag[];

}  // namespace kr7314
