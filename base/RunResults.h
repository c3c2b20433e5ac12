#pragma once

namespace kr7314 {
// How a run of the engine ended, for those that report it (the terminal's
// exit status, the window's batch run).

// How an update ended.
enum class UpdateOutcome {
  Failed,      // a message told the user what went wrong
  UpToDate,    // nothing needed downloading
  Completed,   // files were downloaded and the manifest written
  NotUpdated,  // registration or client update instead of a file update
};

struct UpdateResult {
  UpdateOutcome outcome = UpdateOutcome::Failed;
  bool startNewClient = false;  // a newer client was accepted and is to take over
};

struct ManualResult {
  bool saved = false;  // the manual was written where the user chose
};

}  // namespace kr7314
