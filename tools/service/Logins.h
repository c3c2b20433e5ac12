#pragma once
// Checks a unit's serial and password against the store, through the cache
// of verified logins; an unknown serial costs a scrypt as a wrong password
// does. The account is read from the store on every login, so
// a disabled account or a changed password takes effect at once, on every
// node.
#include <memory>
#include <optional>
#include <string>

#include "Store.h"
#include "VerifiedLogins.h"

namespace kr7314svc {

enum class LoginVerdict {
  Accepted,
  Refused,  // no such account, a wrong password or a disabled account
  Failed,   // the store could not be read
};

struct LoginResult {
  LoginVerdict verdict = LoginVerdict::Refused;
  StoredAccount account;  // set when accepted
  bool known = false;     // the serial is an account's (for the throttle's buckets)
};

class Logins {
 public:
  // Nothing when the cache's key or the decoy record cannot be made.
  static std::unique_ptr<Logins> Make(Store& store, std::size_t cacheCapacity);
  LoginResult Check(const std::string& serial, const std::string& password);

 private:
  Logins(Store& store, std::unique_ptr<VerifiedLogins> verified, std::string decoy);
  Store& store_;
  std::unique_ptr<VerifiedLogins> verified_;
  const std::string decoy_;  // a record no password matches, checked for unknown serials
};

}  // namespace kr7314svc
