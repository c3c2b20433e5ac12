#include "Logins.h"

#include <cstdio>

#include "PasswordHash.h"

namespace kr7314svc {

std::unique_ptr<Logins> Logins::Make(Store& store, std::size_t cacheCapacity) {
  auto verified = VerifiedLogins::Make(cacheCapacity);
  if (!verified) return nullptr;
  return std::unique_ptr<Logins>(new Logins(store, std::move(verified)));
}

Logins::Logins(Store& store, std::unique_ptr<VerifiedLogins> verified)
    : store_(store), verified_(std::move(verified)) {}

LoginResult Logins::Check(const std::string& serial, const std::string& password) {
  std::string error;
  auto account = store_.FindAccount(serial, error);
  if (!account) {
    if (error.empty()) return {LoginVerdict::Refused, {}};
    std::fprintf(stderr, "login not checked: %s\n", error.c_str());
    return {LoginVerdict::Failed, {}};
  }
  if (account->disabled) return {LoginVerdict::Refused, {}};
  if (!verified_->Knows(serial, account->passwordHash, password)) {
    if (!VerifyPassword(password, account->passwordHash)) return {LoginVerdict::Refused, {}};
    verified_->Remember(serial, account->passwordHash, password);
  }
  return {LoginVerdict::Accepted, std::move(*account)};
}

}  // namespace kr7314svc
