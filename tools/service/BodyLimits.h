#pragma once
// How much of a request's body each endpoint reads before it knows who is
// asking. The login and the manual request carry a serial and a password
// (under 200 bytes from the client); the requests of a conversation are
// short forms; only a log upload is large, and it is read only within a
// session and only as far as the unit's log quota reaches. A body beyond its
// endpoint's limit is refused before a byte of it is read.
#include <cstdint>
#include <string_view>

namespace kr7314svc {

struct BodyRule {
  std::uint64_t maxBytes;  // for a log upload: bounded by the unit's quota instead
  bool needsSession;       // refused without one before the body is read
  bool isLogUpload;
};

BodyRule BodyRuleFor(std::string_view method, std::string_view path);

}  // namespace kr7314svc
