/*
 * Takes the card's lock for a front end, turning a busy card into a message box and an empty
 * result.
 */
#include "app/CardRunLock.h"

#include "base/Bilingual.h"
#include "framework/UiHost.h"

namespace kr7314 {

namespace {

constexpr Bilingual kCardBusy{L"This card is being updated by another kr7314",
                              L"このカードは別の kr7314 が更新しています"};

}  // namespace

std::wstring CardBusyText(const Catalogue& texts) { return In(texts, kCardBusy); }

std::optional<CardLock> LockCardForRun(IUiHost& host) {
  CardLock lock = CardLock::Take();
  if (lock.State() == CardLockState::Busy) {
    ShowMessage(host, CardBusyText(host.Texts()));
    return std::nullopt;
  }
  // Any state but Busy passes, so a returned lock need not be held.
  return lock;
}

}  // namespace kr7314
