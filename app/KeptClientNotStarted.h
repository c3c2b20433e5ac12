#pragma once
// What the terminal and the window say when the new client an installed
// program kept cannot be started: the run ends there, the card as it was.
#include <string>

#include "base/MessageCatalogue.h"
#include "service/InstalledClient.h"

namespace kr7314 {

// "The new version of kr7314 could not be started (FILE: REASON). The card
// was not updated." and what became of the file, in the user's language;
// the system's reason in its own.
std::wstring KeptClientNotStartedText(const Catalogue& texts, const KeptClientFailure& failure);

}  // namespace kr7314
