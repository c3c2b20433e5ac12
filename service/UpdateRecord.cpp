#include "service/UpdateRecord.h"

#include "base/MessageIds.h"
#include "platform/CardFiles.h"
#include "service/Credentials.h"
#include "service/FailureDetails.h"

namespace kr7314 {

bool RecordUpdate(const std::vector<FileEntry>& entries, RunContext& run) {
  const WorkerJob& job = run.Job();
  // The manifest must never claim files that have not reached the card.
  SyncCard();
  CardWriteError credentialsError;
  CardWriteError manifestError;
  const bool credentialsSaved = SaveCredentials(job.serialNumber, job.password, credentialsError);
  const bool manifestWritten = WriteCardFile({}, kManifestFileName, SerializeManifest(entries), manifestError) ==
                               CardWriteResult::Ok;
  SyncCard();
  if (credentialsSaved && manifestWritten) return true;
  // One box can tell one file: when both failed, pass.ini gets its own first.
  if (!credentialsSaved && !manifestWritten) run.Say(msg::kCannotSaveFile, CardFailure(credentialsError));
  run.Say(msg::kUpdateFailed, CardFailure(manifestWritten ? credentialsError : manifestError));
  return false;
}

}  // namespace kr7314
