#pragma once
// How a run of the engine ended, as one value for those that report it (the
// terminal's exit status, the window's batch run, the history, the closing
// lines): what happened, what the card is now, what comes next, the figures.
#include <cstdint>
#include <string>
#include <vector>

namespace kr7314 {

// What a run came to.
enum class RunOutcome {
  Failed,      // a message told the user what went wrong
  UpToDate,    // nothing needed downloading
  Updated,     // files were downloaded and the manifest written
  Checked,     // a check got the service's answer: `next` tells what an update would do
  Cancelled,   // stopped by the user (Ctrl-C, the window closed)
  NotUpdated,  // the service's verdict led elsewhere: a registration, a newer client
};

// What a run of the update left the card as.
enum class CardState {
  Unchanged,      // nothing of the card was replaced or removed
  Updated,        // the card was changed and the run completed
  PartlyUpdated,  // the card was changed (files replaced, logs removed) and the run did not complete
};

// What the user, or the program for them, is to do after the run.
enum class NextAction {
  None,              // nothing the run can tell
  RemoveCard,        // the card is up to date: it may go back into the unit
  UpdateAgain,       // the card is partly updated: update it again before it goes back
  EnterCredentials,  // the service refused the serial number or password
  Register,          // the service asks for the account's registration ('U', 'P')
  Update,            // a check found files that an update would download
  UpdateClient,      // a check met the verdict for a newer client
  StartNewClient,    // a newer client was accepted: it takes over from this one
};

// A file that a check found not current: it would be downloaded.
struct PlannedDownload {
  std::wstring path;
  std::int64_t size = 0;
};

struct UpdateResult {
  RunOutcome outcome = RunOutcome::Failed;
  CardState cardState = CardState::Unchanged;
  NextAction next = NextAction::None;
  // The update request got an answer: only such a run is recorded.
  bool reachedService = false;
  std::int32_t filesDownloaded = 0;
  std::int64_t bytesDownloaded = 0;
  std::int32_t logsUploaded = 0;  // uploaded and removed from the card
  // A check only (nothing written, no logs): what an update would download.
  std::vector<PlannedDownload> planned;
};

// The result of a run whose steps left `result` behind, once the run is
// over: a cancelled run is Cancelled whatever it reached; the card's state
// follows from the counts (a run that replaced files or removed logs and did
// not complete left it partly updated); a partly updated card is to be
// updated again, and a card an update completed may be removed.
inline UpdateResult Concluded(UpdateResult result, bool cancelled) {
  const bool completed = result.outcome == RunOutcome::Updated || result.outcome == RunOutcome::UpToDate;
  if (cancelled) {
    result.outcome = RunOutcome::Cancelled;
    result.next = NextAction::None;
  }
  const bool changed = result.filesDownloaded > 0 || result.logsUploaded > 0;
  if (!changed)
    result.cardState = CardState::Unchanged;
  else
    result.cardState = completed && !cancelled ? CardState::Updated : CardState::PartlyUpdated;
  if (result.cardState == CardState::PartlyUpdated)
    result.next = NextAction::UpdateAgain;
  else if (completed && !cancelled)
    result.next = NextAction::RemoveCard;
  return result;
}

struct ManualResult {
  bool saved = false;  // the manual was written where the user chose
};

}  // namespace kr7314
