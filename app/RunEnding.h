#pragma once
// The lines an update ends with, the same in the window's status and on the
// terminal: what the run did (files, bytes, time, logs), and where the card
// stands: ready to be removed, or only partly updated.
#include <chrono>
#include <string>
#include <vector>

#include "base/MessageCatalogue.h"
#include "base/RunResults.h"

namespace kr7314 {

// Files and bytes downloaded, the time it took and its mean rate, the logs
// uploaded and removed; in the language of `texts`.
std::wstring SummaryLine(const UpdateResult& result, std::chrono::steady_clock::duration took, const Catalogue& texts);

// "You can now remove the card." / the card is only partly updated.
std::wstring CardRemovableLine(const Catalogue& texts);
std::wstring PartlyUpdatedLine(const Catalogue& texts);

// The lines for a run that ended with `result` after `took`: the summary
// for a run that got the service's list (not for a refused password, a
// registration or a newer client that takes over), then the card's state:
// removable after a completed run, partly updated after a run that changed
// the card and did not complete. Not for a check, which changes nothing.
std::vector<std::wstring> RunEndingLines(const UpdateResult& result, std::chrono::steady_clock::duration took,
                                         const Catalogue& texts);

}  // namespace kr7314
