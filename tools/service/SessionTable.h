#pragma once
// The sessions the service hands out at login, each under a random id that
// its cookie carries. A session ends when the unit closes its conversation,
// when it was not used for the idle time, when its lifetime since the login
// is over, or when its unit logs in more often than it may hold sessions at
// once (the oldest goes). Safe to use from several threads.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Digest.h"

namespace kr7314svc {

struct SessionRules {
  std::chrono::steady_clock::duration idle;
  std::chrono::steady_clock::duration lifetime;
  std::size_t perUnit;
};

template <typename Payload>
class SessionTable {
 public:
  using Clock = std::chrono::steady_clock;

  using Rules = SessionRules;

  explicit SessionTable(Rules rules) : rules_(rules) {}
  void SetRules(Rules rules) {
    std::lock_guard lock(mutex_);
    rules_ = rules;
  }

  // A new session of `serial`; no id when no random one can be made.
  std::optional<std::string> Create(const std::string& serial, Payload payload, Clock::time_point now = Clock::now()) {
    auto id = RandomHex(32);
    if (!id) return std::nullopt;
    std::lock_guard lock(mutex_);
    // Sweeping every so often keeps a login from paying for all sessions.
    if (++createdSinceSweep_ >= std::max<std::size_t>(64, sessions_.size() / 4)) Sweep(now);
    std::vector<std::string>& ofUnit = byUnit_[serial];
    std::erase_if(ofUnit, [&](const std::string& other) { return !sessions_.count(other); });
    while (!ofUnit.empty() && ofUnit.size() >= rules_.perUnit) {
      sessions_.erase(ofUnit.front());  // the oldest: ids are kept in the order of their logins
      ofUnit.erase(ofUnit.begin());
    }
    ofUnit.push_back(*id);
    sessions_.emplace(*id, Entry{serial, std::move(payload), now, now});
    return id;
  }

  // Runs use(serial, payload) on the live session `id` under the lock and
  // renews its idle time; false when there is none.
  template <typename Use>
  bool With(const std::string& id, Use&& use, Clock::time_point now = Clock::now()) {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return false;
    if (Expired(found->second, now)) {
      Forget(found);
      return false;
    }
    found->second.lastUse = now;
    use(static_cast<const std::string&>(found->second.serial), found->second.payload);
    return true;
  }

  // Ends the session `id`; false when there was none.
  bool End(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return false;
    Forget(found);
    return true;
  }

  std::size_t Size() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
  }

 private:
  struct Entry {
    std::string serial;
    Payload payload;
    Clock::time_point created;
    Clock::time_point lastUse;
  };
  using Map = std::unordered_map<std::string, Entry>;

  bool Expired(const Entry& entry, Clock::time_point now) const {
    return now - entry.lastUse > rules_.idle || now - entry.created > rules_.lifetime;
  }

  void Forget(typename Map::iterator found) {
    const auto unit = byUnit_.find(found->second.serial);
    if (unit != byUnit_.end()) {
      std::erase(unit->second, found->first);
      if (unit->second.empty()) byUnit_.erase(unit);
    }
    sessions_.erase(found);
  }

  void Sweep(Clock::time_point now) {
    createdSinceSweep_ = 0;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      const auto next = std::next(it);
      if (Expired(it->second, now)) Forget(it);
      it = next;
    }
  }

  mutable std::mutex mutex_;
  Rules rules_;
  Map sessions_;
  std::unordered_map<std::string, std::vector<std::string>> byUnit_;  // ids by login, oldest first
  std::size_t createdSinceSweep_ = 0;
};

}  // namespace kr7314svc
