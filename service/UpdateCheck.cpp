#include "service/UpdateCheck.h"

#include <string_view>

#include "base/MessageIds.h"
#include "net/TransferRetry.h"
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
  // What runs killed while they wrote left behind goes once the file list
  // tells which parts of it a download goes on from (ProcessFileList).
  if (!StartConversation(run)) return result;

  CHttpSession& session = run.MainSession();
  // Sent again only when no answer began: one that did may have been acted on.
  const auto armTry = [&](int) {
    session.Prepare(protocol::Url(protocol::Endpoint::Update),
                    protocol::UpdateRequestBody(job.serialNumber, job.password, job.notifyFlag != 0, job.batchFlag != 0));
    session.LimitBody(protocol::kMaxUpdateAnswerBytes);
  };
  if (!PerformWithRetries(session, RetryWhen::NoAnswer, run.RetryPauses(), armTry).Completed()) {
    run.Say(msg::kCannotConnect, TransferFailure(session));
    return result;
  }
  result.reachedService = true;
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
      break;
  }
  run.Say(msg::kInvalidResponse, AnswerFailure(session, answer.size() < 2 ? AnswerLengthCause(answer.size())
                                                                          : AnswerStartCause(session, answer)));
  return result;
}

}  // namespace

UpdateResult RunUpdate(RunContext& run, IAccountRegistration& registration) {
  UpdateResult result = GuardedRun(run, [&] { return RunUpdateSteps(run, registration); }, UpdateResult{});
  result.cancelled = run.Cancelled();
  return result;
}

}  // namespace kr7314
