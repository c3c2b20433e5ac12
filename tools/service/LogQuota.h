#pragma once
// How much log each unit has left in logs/<serial>/, against its quota. A
// unit's use is counted from its folder at its first upload and again when
// the count is older than a few minutes (the operator takes logs away), and
// kept up to date in between; an upload reserves its announced length first,
// so uploads in parallel cannot overshoot together. Each file counts at least
// one disk block, so a flood of tiny files is bounded too.
#include <chrono>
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

  LogQuota(std::filesystem::path logsRoot, std::uint64_t quota,
           std::chrono::steady_clock::duration recountAfter = std::chrono::minutes(5));
  void SetQuota(std::uint64_t quota);

  // Bytes the unit may still upload (its reservations deducted).
  std::uint64_t Remaining(const std::string& serial);
  // Room for an upload of `bytes`; an empty reservation when it would not fit.
  Reservation Reserve(const std::string& serial, std::uint64_t bytes);

  // What a file of `bytes` counts.
  static std::uint64_t Charge(std::uint64_t bytes);

 private:
  struct Use {
    std::uint64_t stored = 0;    // counted on disk, and stored since
    std::uint64_t reserved = 0;  // held by uploads under way
    std::chrono::steady_clock::time_point counted;
  };
  Use& UseLocked(const std::string& serial);

  std::filesystem::path root_;
  std::chrono::steady_clock::duration recountAfter_;
  std::mutex mutex_;
  std::uint64_t quota_;
  std::unordered_map<std::string, Use> used_;
};

}  // namespace kr7314svc
