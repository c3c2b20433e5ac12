#pragma once
// How much log each unit has left in logs/<serial>/, against its quota. A
// unit's use is counted once from its folder (at its first upload since the
// service started) and then kept up to date; an upload reserves its announced
// length first, so uploads in parallel cannot overshoot together. Each file
// counts at least one disk block, so a flood of tiny files is bounded too.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kr7314svc {

class LogQuota {
 public:
  // The room an upload holds until it ends: its reserved bytes are given
  // back unless Keep() records what was stored.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(LogQuota* quota, std::string serial, std::uint64_t bytes)
        : quota_(quota), serial_(std::move(serial)), bytes_(bytes) {}
    ~Reservation();
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    explicit operator bool() const { return quota_ != nullptr; }
    // The log was stored with `bytes`: they count instead of the reservation.
    void Keep(std::uint64_t bytes);

   private:
    void Release();
    LogQuota* quota_ = nullptr;
    std::string serial_;
    std::uint64_t bytes_ = 0;
  };

  LogQuota(std::filesystem::path logsRoot, std::uint64_t quota);
  void SetQuota(std::uint64_t quota);

  // Bytes the unit may still upload (its reservations deducted).
  std::uint64_t Remaining(const std::string& serial);
  // Room for an upload of `bytes`; an empty reservation when it would not fit.
  Reservation Reserve(const std::string& serial, std::uint64_t bytes);

  // What a file of `bytes` counts.
  static std::uint64_t Charge(std::uint64_t bytes);

 private:
  std::uint64_t& UsedLocked(const std::string& serial);

  std::filesystem::path root_;
  std::mutex mutex_;
  std::uint64_t quota_;
  std::unordered_map<std::string, std::uint64_t> used_;  // stored and reserved bytes per unit
};

}  // namespace kr7314svc
