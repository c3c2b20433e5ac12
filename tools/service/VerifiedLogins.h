#pragma once
// The logins verified lately, so that a unit's repeated logins cost an HMAC
// instead of a scrypt. An entry is an HMAC-SHA256, under a key made afresh
// by each process, over the account's stored hash record and the password:
// it proves nothing once the stored record changes (a reset, a change made
// by another node), and it is worthless outside this process. Bounded: when
// full, an entry is dropped to make room.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kr7314svc {

class VerifiedLogins {
 public:
  // Nothing when no random key can be made.
  static std::unique_ptr<VerifiedLogins> Make(std::size_t capacity);

  // Whether this serial last logged in with this password against this record.
  bool Knows(const std::string& serial, std::string_view record, std::string_view password);
  void Remember(const std::string& serial, std::string_view record, std::string_view password);
  std::size_t Size();

 private:
  VerifiedLogins(std::string key, std::size_t capacity);
  std::string Tag(const std::string& serial, std::string_view record, std::string_view password) const;

  const std::string key_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> tags_;  // serial -> tag
};

}  // namespace kr7314svc
