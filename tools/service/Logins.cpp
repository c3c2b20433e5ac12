/*
 * Settles a login by reading the account from the store, turning away a disabled one, and running
 * scrypt only when the cache of verified logins does not know this serial, stored hash and
 * password together.
 */
#include "Logins.h"

#include <cstdio>

#include "Digest.h"
#include "PasswordHash.h"

namespace kr7314svc {

std::unique_ptr<Logins> Logins::Make(Store& store, std::size_t cacheCapacity) {
  auto verified = VerifiedLogins::Make(cacheCapacity);
  const auto password = RandomHex(16);
  auto decoy = password ? HashPassword(*password, ScryptCost{}) : std::nullopt;
  if (!verified || !decoy) return nullptr;
  return std::unique_ptr<Logins>(new Logins(store, std::move(verified), std::move(*decoy)));
}

Logins::Logins(Store& store, std::unique_ptr<VerifiedLogins> verified, std::string decoy)
    : store_(store), verified_(std::move(verified)), decoy_(std::move(decoy)) {}

LoginResult Logins::Check(const std::string& serial, const std::string& password) {
  std::string error;
  auto account = store_.FindAccount(serial, error);
  if (!account) {
    // FindAccount gives no account for an unknown serial and for a failed read alike; only the
    // error text, empty at the start, tells Refused from Failed.
    if (error.empty()) {
      // As long as a wrong password of a real account takes, so that the
      // time of the answer does not tell which serials exist.
      (void)VerifyPassword(password, decoy_);
      return {LoginVerdict::Refused, {}};
    }
    std::fprintf(stderr, "login not checked: %s\n", error.c_str());
    return {LoginVerdict::Failed, {}};
  }
  if (account->disabled) return {LoginVerdict::Refused, {}};
  if (!verified_->Knows(serial, account->passwordHash, password)) {
    if (!VerifyPassword(password, account->passwordHash)) return {LoginVerdict::Refused, {}};
    // Reached only after scrypt has confirmed the password, so wrong guesses never enter the cache
    // and each costs a full check.
    verified_->Remember(serial, account->passwordHash, password);
  }
  return {LoginVerdict::Accepted, std::move(*account)};
}

}  // namespace kr7314svc
