/*
 * Takes one update from the login request to the branch its verdict calls for. The credentials are
 * posted on the main session, and the answer leads to the client download, the file list or the
 * registration, the last of these over the same session. A check turns back before the client
 * download and the registration and only notes in the result that they were due. RunUpdate guards
 * the steps, so an escaping exception yields a default result, and adds the cancel state last.
 */
#include "service/UpdateCheck.h"

#include <string_view>

#include "base/MessageIds.h"
#include "platform/CardFiles.h"
#include "service/ClientUpdate.h"
#include "service/ConversationStart.h"
#include "service/Credentials.h"
#include "service/FailureDetails.h"
#include "service/FileList.h"
#include "service/ServiceProtocol.h"

namespace kr7314 {

namespace {

UpdateResult RunUpdateSteps(RunContext& run, IAccountRegistration& registration) {
  UpdateResult result;
  const WorkerJob& job = run.Job();
  // What a run killed while it wrote left behind goes before anything else;
  // a check writes nothing, not even that.
  if (!job.checkOnly) RemoveStaleCardTemporaryFiles();
  if (!StartConversation(run)) return result;

  CHttpSession& session = run.MainSession();
  session.Prepare(protocol::Url(protocol::Endpoint::Update),
                  protocol::UpdateRequestBody(job.serialNumber, job.password, job.notifyFlag != 0, job.batchFlag != 0));
  // Must be set before Perform(): a full file list outgrows the session's default limit. The bound
  // comes to 18,616,040 bytes.
  session.LimitBody(protocol::kMaxUpdateAnswerBytes);
  if (!session.Perform().Completed()) {
    run.Say(msg::kCannotConnect, TransferFailure(session));
    return result;
  }
  // Set before the answer is judged, so a malformed answer still counts as having reached the
  // service.
  result.reachedService = true;
  // A view of the session's own response buffer, not a copy; the empty literal stands in for a
  // null response.
  const std::string_view answer(session.m_response ? session.m_response : "",
                                static_cast<std::size_t>(session.m_responseLength));
  switch (protocol::ParseVerdict(answer)) {
    case protocol::Verdict::ClientUpdate:
      result.outcome = UpdateOutcome::NotUpdated;
      if (job.checkOnly) {
        result.clientUpdateOffered = true;
        return result;
      }
      result.startNewClient = DownloadNewClient(answer, run);
      return result;
    case protocol::Verdict::WrongCredentials:
      result.wrongCredentials = true;
      run.Say(msg::kWrongCredentials);
      return result;
    case protocol::Verdict::FileList:
      ProcessFileList(answer, run, result);
      // A card found current writes nothing else: a password an earlier run
      // could not protect is kept now that it can be.
      if (result.outcome == UpdateOutcome::UpToDate && !job.checkOnly)
        (void)ProtectPendingPassword(job.serialNumber, job.password);
      return result;
    case protocol::Verdict::ConfirmationPending:
      result.outcome = UpdateOutcome::NotUpdated;
      if (job.checkOnly) {
        result.registrationAsked = true;
        return result;
      }
      // Anything but Yes ends the run here, including the IDCANCEL that Say gives without a box
      // once the run is cancelled.
      if (run.Say(msg::kConfirmationPending, MbIcon::Question, MbButtons::YesNo) != IDYES) return result;
      registration.RegisterFromVerdict(run, session);
      return result;
    case protocol::Verdict::RegistrationRequired:
      result.outcome = UpdateOutcome::NotUpdated;
      if (job.checkOnly) {
        result.registrationAsked = true;
        return result;
      }
      registration.RegisterFromVerdict(run, session);
      return result;
    case protocol::Verdict::Malformed:
      // The only verdict that leaves the switch; it shares the message below.
      break;
  }
  // Under two bytes there is no verdict to quote, so the length is given as the cause; otherwise
  // the answer's start is.
  run.Say(msg::kInvalidResponse, AnswerFailure(session, answer.size() < 2 ? AnswerLengthCause(answer.size())
                                                                          : AnswerStartCause(session, answer)));
  return result;
}

}  // namespace

UpdateResult RunUpdate(RunContext& run, IAccountRegistration& registration) {
  UpdateResult result = GuardedRun(run, [&] { return RunUpdateSteps(run, registration); }, UpdateResult{});
  // Read after the guarded run, so a cancel is recorded even when an exception replaced the
  // result.
  result.cancelled = run.Cancelled();
  return result;
}

}  // namespace kr7314
