#include "LogQuota.h"

#include <system_error>

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kBlock = 4096;

}  // namespace

std::uint64_t LogQuota::Charge(std::uint64_t bytes) { return (bytes / kBlock + 1) * kBlock; }

LogQuota::Reservation::~Reservation() { Release(); }

LogQuota::Reservation::Reservation(Reservation&& other) noexcept
    : quota_(other.quota_), serial_(std::move(other.serial_)), bytes_(other.bytes_) {
  other.quota_ = nullptr;
}

LogQuota::Reservation& LogQuota::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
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
  std::uint64_t& used = quota_->UsedLocked(serial_);
  used -= std::min(used, bytes_);
  quota_ = nullptr;
}

void LogQuota::Reservation::Keep(std::uint64_t bytes) {
  if (!quota_) return;
  {
    std::lock_guard lock(quota_->mutex_);
    std::uint64_t& used = quota_->UsedLocked(serial_);
    used = used - std::min(used, bytes_) + Charge(bytes);
  }
  quota_ = nullptr;
}

LogQuota::LogQuota(fs::path logsRoot, std::uint64_t quota) : root_(std::move(logsRoot)), quota_(quota) {}

void LogQuota::SetQuota(std::uint64_t quota) {
  std::lock_guard lock(mutex_);
  quota_ = quota;
}

std::uint64_t& LogQuota::UsedLocked(const std::string& serial) {
  const auto found = used_.find(serial);
  if (found != used_.end()) return found->second;
  // Links are neither followed nor counted: the folder is the unit's only.
  std::uint64_t used = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root_ / serial, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError) && !it->is_symlink(sizeError)) {
      const auto size = it->file_size(sizeError);
      if (!sizeError) used += Charge(size);
    }
  }
  return used_.emplace(serial, used).first->second;
}

std::uint64_t LogQuota::Remaining(const std::string& serial) {
  std::lock_guard lock(mutex_);
  const std::uint64_t used = UsedLocked(serial);
  return used >= quota_ ? 0 : quota_ - used;
}

LogQuota::Reservation LogQuota::Reserve(const std::string& serial, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  std::uint64_t& used = UsedLocked(serial);
  const std::uint64_t charge = Charge(bytes);
  if (used > quota_ || charge > quota_ - used) return {};
  used += charge;
  return Reservation(this, serial, charge);
}

}  // namespace kr7314svc
