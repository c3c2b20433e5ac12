#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/CardNames.h"
#include "platform/CardLock.h"
#include "platform/posix/UniqueFd.h"

namespace kr7314 {

namespace {

const std::string kLockName(kCardLockName);

// How often a take starts again when the file it locked was removed by a
// holder that was just leaving.
constexpr int kTakeTries = 16;

std::error_code SystemError(int code) { return {code, std::system_category()}; }

}  // namespace

struct CardLock::Holder {
  UniqueFd file;
  // The name is removed while the lock is still held: a starter that opened
  // the file meanwhile finds it gone once it has the lock, and starts again.
  ~Holder() { ::unlink(kLockName.c_str()); }
};

CardLock::CardLock(CardLockState state, std::error_code error, std::unique_ptr<Holder> holder)
    : m_state(state), m_error(error), m_holder(std::move(holder)) {}
CardLock::CardLock(CardLock&& other) noexcept = default;
CardLock& CardLock::operator=(CardLock&& other) noexcept = default;
CardLock::~CardLock() = default;

CardLock CardLock::Take() {
  for (int attempt = 0; attempt < kTakeTries; ++attempt) {
    // Read-only is enough for the lock, and opens a file another user made.
    // Not blocking: a pipe put in its place never waits.
    UniqueFd file(::open(kLockName.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!file.valid()) return {CardLockState::Unavailable, SystemError(errno), nullptr};
    struct stat locked {};
    if (::fstat(file.get(), &locked) != 0) return {CardLockState::Unavailable, SystemError(errno), nullptr};
    if (!S_ISREG(locked.st_mode)) return {CardLockState::Unavailable, SystemError(EINVAL), nullptr};
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK) return {CardLockState::Busy, {}, nullptr};
      return {CardLockState::Unavailable, SystemError(error), nullptr};
    }
    struct stat named {};
    if (::lstat(kLockName.c_str(), &named) == 0 && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
      auto holder = std::make_unique<Holder>();
      holder->file = std::move(file);
      return {CardLockState::Held, {}, std::move(holder)};
    }
  }
  return {CardLockState::Unavailable, SystemError(EAGAIN), nullptr};
}

}  // namespace kr7314
