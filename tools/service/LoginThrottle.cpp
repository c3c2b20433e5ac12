#include "LoginThrottle.h"

#include <algorithm>

#include "ConnectionGuard.h"

namespace kr7314svc {

LoginThrottle::LoginThrottle(const ServeLimits& limits)
    : serials_({limits.serialFailureBurst, limits.serialFailuresPerSecond}, limits.maxThrottled),
      addresses_({limits.addressFailureBurst, limits.addressFailuresPerSecond}, limits.maxThrottled) {}

double LoginThrottle::Buckets::Level(const Bucket& bucket, Clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - bucket.updated).count();
  return std::min(rule_.burst, bucket.tokens + std::max(0.0, seconds) * rule_.perSecond);
}

bool LoginThrottle::Buckets::HasToken(const std::string& key, Clock::time_point now) {
  const auto found = buckets_.find(key);
  return found == buckets_.end() || Level(found->second, now) >= 1;
}

void LoginThrottle::Buckets::Take(const std::string& key, Clock::time_point now) {
  auto found = buckets_.find(key);
  if (found == buckets_.end()) {
    // A full bucket is the same as none: those go first when the table is
    // full. Should guessers fill it with buckets still short of tokens, a
    // new key goes untracked rather than forgetting a limited one.
    if (buckets_.size() >= maxTracked_)
      std::erase_if(buckets_, [&](const auto& item) { return Level(item.second, now) >= rule_.burst; });
    if (buckets_.size() >= maxTracked_) return;
    found = buckets_.emplace(key, Bucket{rule_.burst, now}).first;
  }
  Bucket& bucket = found->second;
  bucket.tokens = std::max(0.0, Level(bucket, now) - 1);
  bucket.updated = now;
}

bool LoginThrottle::Allows(const std::string& serial, const std::string& address, Clock::time_point now) {
  const std::string key = AddressKey(address);
  std::lock_guard lock(mutex_);
  return serials_.HasToken(serial, now) && addresses_.HasToken(key, now);
}

void LoginThrottle::Failed(const std::string& serial, bool accountExists, const std::string& address,
                           Clock::time_point now) {
  const std::string key = AddressKey(address);
  std::lock_guard lock(mutex_);
  if (accountExists) serials_.Take(serial, now);
  addresses_.Take(key, now);
}

}  // namespace kr7314svc
