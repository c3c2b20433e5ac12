/*
 * Tracks how many bytes of log each unit uses and holds room for uploads under way. Reserve adds
 * an upload's charge to the unit's reserved bytes; the Reservation it returns later either gives
 * them back or, through Keep, turns them into stored bytes. UseLocked serves all of these and
 * recounts the folder when its figure is too old. All figures are guarded by mutex_, and a
 * Reservation points back to its LogQuota, so it must not outlive it.
 */
#include "LogQuota.h"

#include <algorithm>
#include <system_error>

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kBlock = 4096;

}  // namespace

std::uint64_t LogQuota::Charge(std::uint64_t bytes) {
  // Rounds up to whole blocks, with one as the least: 0 and 1 both count 4096, and 4097 counts
  // 8192.
  return std::max<std::uint64_t>(1, (bytes + kBlock - 1) / kBlock) * kBlock;
}

LogQuota::Reservation::~Reservation() { Release(); }

LogQuota::Reservation::Reservation(Reservation&& other) noexcept
    : quota_(other.quota_), serial_(std::move(other.serial_)), bytes_(other.bytes_) {
  // Leaves the source empty, so its destructor does not give the same bytes back a second time.
  other.quota_ = nullptr;
}

LogQuota::Reservation& LogQuota::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    // The room held so far must go back first, or its bytes would stay reserved with no owner.
    Release();
    quota_ = other.quota_;
    serial_ = std::move(other.serial_);
    bytes_ = other.bytes_;
    other.quota_ = nullptr;
  }
  return *this;
}

void LogQuota::Reservation::Release() {
  if (!quota_) return;
  std::lock_guard lock(quota_->mutex_);
  Use& use = quota_->UseLocked(serial_);
  // The min keeps the unsigned count from wrapping below zero.
  use.reserved -= std::min(use.reserved, bytes_);
  quota_ = nullptr;
}

void LogQuota::Reservation::Keep(std::uint64_t bytes) {
  if (!quota_) return;
  {
    std::lock_guard lock(quota_->mutex_);
    Use& use = quota_->UseLocked(serial_);
    use.reserved -= std::min(use.reserved, bytes_);
    // The charge is for the size really stored, which may differ from the size reserved.
    use.stored += Charge(bytes);
  }
  quota_ = nullptr;
}

LogQuota::LogQuota(fs::path logsRoot, std::uint64_t quota, std::chrono::steady_clock::duration recountAfter)
    : root_(std::move(logsRoot)), recountAfter_(recountAfter), quota_(quota) {}

void LogQuota::SetQuota(std::uint64_t quota) {
  std::lock_guard lock(mutex_);
  quota_ = quota;
}

LogQuota::Use& LogQuota::UseLocked(const std::string& serial) {
  const auto now = std::chrono::steady_clock::now();
  Use& use = used_[serial];
  // The caller must hold mutex_. A default time point means never counted, so a unit's first use
  // always reads the folder; if that does not exist, the loop is skipped and stored is 0.
  if (use.counted != std::chrono::steady_clock::time_point() && now - use.counted < recountAfter_) return use;
  // Links are neither followed nor counted: the folder is the unit's only.
  std::uint64_t stored = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root_ / serial, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError) && !it->is_symlink(sizeError)) {
      const auto size = it->file_size(sizeError);
      if (!sizeError) stored += Charge(size);
    }
  }
  // Only stored is replaced; reserved belongs to uploads still running and must survive a recount.
  use.stored = stored;
  use.counted = now;
  return use;
}

std::uint64_t LogQuota::Remaining(const std::string& serial) {
  std::lock_guard lock(mutex_);
  const Use& use = UseLocked(serial);
  const std::uint64_t used = use.stored + use.reserved;
  return used >= quota_ ? 0 : quota_ - used;
}

LogQuota::Reservation LogQuota::Reserve(const std::string& serial, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  Use& use = UseLocked(serial);
  const std::uint64_t used = use.stored + use.reserved;
  const std::uint64_t charge = Charge(bytes);
  // Testing used first keeps quota_ - used from wrapping. With a quota of 12288 and 8192 used,
  // 4096 bytes fit, but 4097 are charged as 8192 and refused.
  if (used > quota_ || charge > quota_ - used) return {};
  use.reserved += charge;
  return Reservation(this, serial, charge);
}

}  // namespace kr7314svc
