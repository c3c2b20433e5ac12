#pragma once
// How a run of the engine ended, for those that report it (the terminal's
// exit status, the window's batch run, the history).
#include <cstdint>
#include <string>
#include <vector>

namespace kr7314 {

// How an update ended.
enum class UpdateOutcome {
  Failed,      // a message told the user what went wrong
  UpToDate,    // nothing needed downloading
  Completed,   // files were downloaded and the manifest written
  NotUpdated,  // registration or client update instead of a file update
};

// What a run of the update left the card as.
enum class CardState {
  Unchanged,      // nothing of the card was replaced or removed
  Updated,        // the card was changed and the run completed
  PartlyUpdated,  // the card was changed (files replaced, logs removed) and the run did not complete
};

// A file that a check found not current: it would be downloaded.
struct PlannedDownload {
  std::wstring path;
  std::int64_t size = 0;
};

struct UpdateResult {
  UpdateOutcome outcome = UpdateOutcome::Failed;
  bool startNewClient = false;    // a newer client was accepted and is to take over
  bool reachedService = false;    // the update request got an answer
  bool wrongCredentials = false;  // the service refused the serial number or password
  bool cancelled = false;         // stopped by the user (Ctrl-C, the window closed)
  std::int32_t filesDownloaded = 0;
  std::int64_t bytesDownloaded = 0;
  std::int32_t logsUploaded = 0;               // uploaded and removed from the card
  CardState cardState = CardState::Unchanged;  // what the run left the card as
  // A check only (nothing written, no logs): what an update would download.
  std::vector<PlannedDownload> planned;
  bool clientUpdateOffered = false;  // a check met the verdict for a newer client
  bool registrationAsked = false;    // a check met a verdict that asks for registration ('U', 'P')
};

// The card's state after a run that ended with `result` (its counts,
// outcome and cancellation): a run that replaced files or removed logs and
// did not complete left the card partly updated. A newer client that takes
// over carries on with the update.
inline CardState CardStateAfter(const UpdateResult& result) {
  if (result.filesDownloaded <= 0 && result.logsUploaded <= 0) return CardState::Unchanged;
  const bool completed = result.outcome == UpdateOutcome::Completed || result.outcome == UpdateOutcome::UpToDate;
  return (completed && !result.cancelled) || result.startNewClient ? CardState::Updated : CardState::PartlyUpdated;
}

struct ManualResult {
  bool saved = false;  // the manual was written where the user chose
};

}  // namespace kr7314
