#pragma once
// One run at a time on a card. A run that writes the card holds an exclusive
// lock on the file kCardLockName (base/CardNames.h) in the card root for its
// whole life; the system drops the lock when the process ends, however it
// ends. Taking it never waits: a card another run holds is refused at once.
// Giving it up removes the file; a file left by a killed run is harmless and
// taken over by the next run.
#include <memory>
#include <system_error>

namespace kr7314 {

enum class CardLockState {
  Held,         // this run holds the card
  Busy,         // another run holds it
  Unavailable,  // no lock could be made here (a write-protected card, a file system without locks)
};

class CardLock {
 public:
  // Tries once to lock the card root (the working directory).
  [[nodiscard]] static CardLock Take();

  CardLock(CardLock&& other) noexcept;
  CardLock& operator=(CardLock&& other) noexcept;
  CardLock(const CardLock&) = delete;
  CardLock& operator=(const CardLock&) = delete;
  // Gives a held lock up.
  ~CardLock();

  CardLockState State() const { return m_state; }
  // Why the lock was Unavailable.
  std::error_code Error() const { return m_error; }

  struct Holder;

 private:
  CardLock(CardLockState state, std::error_code error, std::unique_ptr<Holder> holder);

  CardLockState m_state;
  std::error_code m_error;
  std::unique_ptr<Holder> m_holder;
};

}  // namespace kr7314
