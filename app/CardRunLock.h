#pragma once
// The card's lock as the front ends take it before an update touches the
// card: a card another kr7314 is updating is refused with a box.
#include <optional>
#include <string>

#include "base/MessageCatalogue.h"
#include "platform/CardLock.h"

namespace kr7314 {

class IUiHost;

// The exit status of a start refused because another kr7314 is updating the
// card; nothing was done, as after a usage error.
inline constexpr int kExitCardBusy = 2;

// "This card is being updated by another kr7314", in the language of `texts`.
std::wstring CardBusyText(const Catalogue& texts);

// Takes the lock of the card in the working folder. Nothing, after a box with
// CardBusyText, when another run holds it. Where no lock can be made (a
// write-protected card), the run goes on without: it then reports the card's
// own fault, which no lock could prevent.
std::optional<CardLock> LockCardForRun(IUiHost& host);

}  // namespace kr7314
