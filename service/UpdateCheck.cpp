#include "service/UpdateCheck.h"

#include <string_view>

#include "base/MessageIds.h"
#include "platform/CardFiles.h"
#include "service/ClientUpdate.h"
#include "service/ConversationStart.h"
#include "service/FileList.h"
#include "service/ServiceProtocol.h"

namespace kr7314 {

UpdateResult RunUpdate(RunContext& run, IAccountRegistration& registration) {
  UpdateResult result;
  // What a run killed while it wrote left behind goes before anything else.
  RemoveStaleCardTemporaryFiles();
  if (!StartConversation(run)) return result;

  CHttpSession& session = run.MainSession();
  const WorkerJob& job = run.Job();
  session.Prepare(protocol::Url(protocol::Endpoint::Update),
                  protocol::UpdateRequestBody(job.serialNumber, job.password, job.notifyFlag != 0, job.batchFlag != 0));
  session.LimitBody(protocol::kMaxUpdateAnswerBytes);
  if (!session.Perform().Completed()) {
    run.Say(msg::kCannotConnect);
    return result;
  }
  const std::string_view answer(session.m_response ? session.m_response : "",
                                static_cast<std::size_t>(session.m_responseLength));
  switch (protocol::ParseVerdict(answer)) {
    case protocol::Verdict::ClientUpdate:
      result.outcome = UpdateOutcome::NotUpdated;
      result.startNewClient = DownloadNewClient(answer, run);
      return result;
    case protocol::Verdict::WrongCredentials:
      run.Say(msg::kWrongCredentials);
      return result;
    case protocol::Verdict::FileList:
      result.outcome = ProcessFileList(answer, run);
      return result;
    case protocol::Verdict::ConfirmationPending:
      result.outcome = UpdateOutcome::NotUpdated;
      if (run.Say(msg::kConfirmationPending, MbIcon::Question, MbButtons::YesNo) != IDYES) return result;
      registration.RegisterFromVerdict(run, session);
      return result;
    case protocol::Verdict::RegistrationRequired:
      result.outcome = UpdateOutcome::NotUpdated;
      registration.RegisterFromVerdict(run, session);
      return result;
    case protocol::Verdict::Malformed:
      break;
  }
  run.Say(msg::kInvalidResponse);
  return result;
}

}  // namespace kr7314
