#pragma once
// The lines an update ends with, the same in the window's status and on the
// terminal: what the run did (files, bytes, time, logs), and where the card
// stands: ready to be removed, or only partly updated; or that it was
// interrupted.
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
// for a run that got an answer of the service other than a verdict that
// leads elsewhere (a refused password, a registration, a newer client),
// then the next step: the card may be removed, or is only partly updated.
// A cancelled run says it was interrupted instead of the summary. Not for a
// check, which changes nothing and tells its plan (app/CheckReport.h).
std::vector<std::wstring> RunEndingLines(const UpdateResult& result, std::chrono::steady_clock::duration took,
                                         const Catalogue& texts);

}  // namespace kr7314
