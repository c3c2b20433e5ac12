#include "service/UpdateCheck.h"

#include <string_view>
#include <utility>

#include "base/MessageIds.h"
#include "net/TransferRetry.h"
#include "service/AnswerSignature.h"
#include "service/ClientUpdate.h"
#include "service/ConversationStart.h"
#include "service/Credentials.h"
#include "service/FailureDetails.h"
#include "service/FileList.h"
#include "service/ServiceProtocol.h"

namespace kr7314 {

namespace {

// Fills `result` as far as the run gets.
void RunUpdateSteps(RunContext& run, IAccountRegistration& registration, UpdateResult& result) {
  const WorkerJob& job = run.Job();
  // What runs killed while they wrote left behind goes once the file list
  // tells which parts of it a download goes on from (ProcessFileList).
  if (!StartConversation(run)) return;

  CHttpSession& session = run.MainSession();
  // Each try gets its own nonce; the answer is checked against the last.
  SignedExchange signedAnswer = SignedExchange::OfThisBuild();
  // A proxy that wants a password answered for the service: no answer of the
  // service arrived. Sent again only when no answer began: one that did may have been acted on.
  const auto armTry = [&](int) {
    session.Prepare(
        protocol::Url(protocol::Endpoint::Update),
        protocol::UpdateRequestBody(job.serialNumber, job.password, job.notifyFlag != 0, job.batchFlag != 0));
    session.LimitBody(protocol::kMaxUpdateAnswerBytes);
    signedAnswer.Arm(session);
  };
  if (!PerformWithRetries(session, RetryWhen::NoAnswer, run.RetryPauses(), armTry).Completed() ||
      ProxyWantsPassword(session)) {
    run.Say(msg::kCannotConnect, TransferFailure(session));
    return;
  }
  result.reachedService = true;
  const std::string_view answer(session.m_response ? session.m_response : "",
                                static_cast<std::size_t>(session.m_responseLength));
  // Every verdict is held to the key, not only the list: an unsigned 'C' would
  // send the client after a program of the relay's choosing.
  if (!signedAnswer.Accepts(session, answer)) {
    run.Say(msg::kInvalidResponse, AnswerFailure(session, UnsignedAnswerCause()));
    return;
  }
  switch (protocol::ParseVerdict(answer)) {
    case protocol::Verdict::ClientUpdate:
      if (job.checkOnly) {
        result.outcome = RunOutcome::Checked;
        result.next = NextAction::UpdateClient;
        return;
      }
      result.outcome = RunOutcome::NotUpdated;
      // A client that was refused (its signature, its download) has said why.
      if (DownloadNewClient(answer, run)) result.next = NextAction::StartNewClient;
      return;
    case protocol::Verdict::WrongCredentials:
      result.next = NextAction::EnterCredentials;
      run.Say(msg::kWrongCredentials);
      return;
    case protocol::Verdict::FileList:
      ProcessFileList(answer, run, result);
      // A card found current writes nothing else: a password an earlier run
      // could not protect is kept now that it can be.
      if (result.outcome == RunOutcome::UpToDate) (void)ProtectPendingPassword(job.serialNumber, job.password);
      return;
    case protocol::Verdict::ConfirmationPending:
      result.outcome = job.checkOnly ? RunOutcome::Checked : RunOutcome::NotUpdated;
      result.next = NextAction::Register;
      if (job.checkOnly) return;
      if (run.Say(msg::kConfirmationPending, MbIcon::Question, MbButtons::YesNo) != IDYES) return;
      registration.RegisterFromVerdict(run, session);
      return;
    case protocol::Verdict::RegistrationRequired:
      result.outcome = job.checkOnly ? RunOutcome::Checked : RunOutcome::NotUpdated;
      result.next = NextAction::Register;
      if (job.checkOnly) return;
      registration.RegisterFromVerdict(run, session);
      return;
    case protocol::Verdict::Malformed:
      break;
  }
  run.Say(msg::kInvalidResponse, AnswerFailure(session, answer.size() < 2 ? AnswerLengthCause(answer.size())
                                                                          : AnswerStartCause(session, answer)));
  return;
}

}  // namespace

UpdateResult RunUpdate(RunContext& run, IAccountRegistration& registration) {
  UpdateResult result;
  // A fault that ends the run keeps what it had done to the card on record.
  if (!GuardedRun(
          run,
          [&] {
            RunUpdateSteps(run, registration, result);
            return true;
          },
          false)) {
    result.outcome = RunOutcome::Failed;
    result.next = NextAction::None;
  }
  return Concluded(std::move(result), run.Cancelled());
}

}  // namespace kr7314
