#pragma once
// Slows password guessing: every failed login takes a token from the bucket
// of its serial and from the bucket of its caller's address, the buckets
// fill again at a steady rate, and while either is empty no password is
// checked for that serial or address. The limited caller is answered as for
// a wrong password, so the client is told nothing new, and a guesser learns
// nothing from the answers while limited. The delay of each failed answer is
// left to the caller, to be waited without a lock held.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ServeLimits.h"

namespace kr7314svc {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LoginThrottle(const ServeLimits& limits);

  // Whether the password of this login may be checked now.
  bool Allows(const std::string& serial, const std::string& address, Clock::time_point now = Clock::now());
  // A login that failed. Only a serial of an account has a bucket: a
  // guesser's made-up serials would only fill the table.
  void Failed(const std::string& serial, bool accountExists, const std::string& address,
              Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point updated;
  };
  struct Rule {
    double burst;
    double perSecond;
  };
  class Buckets {
   public:
    Buckets(Rule rule, std::size_t maxTracked) : rule_(rule), maxTracked_(maxTracked) {}
    bool HasToken(const std::string& key, Clock::time_point now);
    void Take(const std::string& key, Clock::time_point now);

   private:
    double Level(const Bucket& bucket, Clock::time_point now) const;

    Rule rule_;
    std::size_t maxTracked_;
    std::unordered_map<std::string, Bucket> buckets_;
  };

  std::mutex mutex_;
  Buckets serials_;
  Buckets addresses_;
};

}  // namespace kr7314svc
