#include "registration/RegistrationFlows.h"

#include <string_view>

#include "base/MessageIds.h"
#include "framework/Dialog.h"
#include "net/HttpSession.h"
#include "net/ProxyDiscovery.h"
#include "net/TransferRetry.h"
#include "registration/AgreeDialog.h"
#include "registration/RegDialog.h"
#include "service/AnswerSignature.h"
#include "service/FailureDetails.h"
#include "service/ServiceProtocol.h"

namespace kr7314 {

namespace {

// What to tell the user once the form has closed: the message, its icon and, after a failed
// submission, the cause.
struct Report {
  int message;
  MbIcon icon;
  FailureDetail detail{};  // why the registration was not sent
};

// Shows the form over `session` and gives the message that reports how it ended.
Report RunRegistrationForm(IUiHost& host, CHttpSession& session, RunContext& run) {
  std::int32_t result = 0;
  CRegDialog form(host);
  form.m_session = &session;
  // The submission's thread only waits: the run's steps are told on the run's own thread.
  form.m_retryPause = [&run](const RetryNotice& notice) { return run.WaitUnlessCancelled(notice.pause); };
  form.m_result = &result;
  if (form.DoModal() != IDOK) return {msg::kRegistrationRequired, MbIcon::Error};
  if (result != 0) {
    const std::string_view answer(session.m_response ? session.m_response : "",
                                  static_cast<std::size_t>(session.m_responseLength));
    FailureDetail detail = result == kRegTransferFailed ? TransferFailure(session)
                           : result == kRegWrongLength  ? AnswerFailure(session, AnswerLengthCause(answer.size()))
                                                        : AnswerFailure(session, AnswerStartCause(session, answer));
    return {msg::kRegistrationNotSent, MbIcon::Warning, std::move(detail)};
  }
  return {msg::kCheckConfirmationEmail, MbIcon::Information};
}

}  // namespace

void VerdictRegistration::RegisterFromVerdict(RunContext& run, CHttpSession& session) {
  if (run.Cancelled()) return;  // nobody would answer a dialog
  IUiHost& host = run.Host();
  CAgreeDialog policy(host);
  if (policy.DoModal() != IDOK) {
    run.Say(msg::kRegistrationIncomplete);
    return;
  }
  if (run.Cancelled()) return;
  Report report = RunRegistrationForm(host, session, run);
  run.Say(report.message, std::move(report.detail), report.icon);
}

bool BeginUserInfoChange(CDialog& window, const UserInfoFields& fields) {
  IUiHost& host = window.Host();
  // The fields are references to the window's own members, so the boxes must be read into them
  // before the credentials are tested.
  window.UpdateData(true);
  if (fields.serialNumber.empty() || fields.password.empty()) {
    ShowMessage(host, host.Texts().GetMsg(msg::kNeedCredentials));
    return false;
  }
  {
    CAgreeDialog policy(host);
    if (policy.DoModal() != IDOK) {
      ShowMessage(host, host.Texts().GetMsg(msg::kRegistrationIncomplete));
      return false;
    }
  }
  fields.statusText = host.Texts().GetMsg(msg::kConnecting);
  // Writes the members back to the controls, so the status text has to be set first.
  window.UpdateData(false);
  // The window may write its status box only as it changes; this replaces it.
  if (IControl* box = window.GetDlgItem(fields.statusBoxId)) box->SetWindowText(fields.statusText);
  return true;
}

void ChangeUserInfo(RunContext& run) {
  const WorkerJob& job = run.Job();
  CHttpSession& session = run.MainSession();
  std::wstring proxy;
  if (DiscoverProxy(proxy)) session.SetProxy(proxy);
  SignedExchange signedAnswer = SignedExchange::OfThisBuild();
  // Sent again only when no answer began: one that did may have been acted on.
  const auto armTry = [&](int) {
    session.Prepare(protocol::Url(protocol::Endpoint::Update),
                    protocol::UpdateRequestBody(job.serialNumber, job.password, job.notifyFlag != 0, false));
    session.LimitBody(protocol::kMaxUpdateAnswerBytes);
    signedAnswer.Arm(session);
  };
  if (!PerformWithRetries(session, RetryWhen::NoAnswer, run.RetryPauses(), armTry).Completed()) {
    run.Say(msg::kCannotConnect);
    return;
  }
  const std::string_view answer(session.m_response ? session.m_response : "",
                                static_cast<std::size_t>(session.m_responseLength));
  // The verdict decides whether the user's details go out: held to the key too.
  if (!signedAnswer.Accepts(session, answer)) {
    run.Say(msg::kInvalidResponse, AnswerFailure(session, UnsignedAnswerCause()));
    return;
  }
  switch (protocol::ParseVerdict(answer)) {
    case protocol::Verdict::ClientUpdate:
      run.Say(msg::kClientUpdateFirst);
      return;
    case protocol::Verdict::WrongCredentials:
      run.Say(msg::kWrongCredentials);
      return;
    case protocol::Verdict::ConfirmationPending:
      if (run.Say(msg::kConfirmationPending, MbIcon::Question, MbButtons::YesNo) != IDYES) return;
      [[fallthrough]];
    case protocol::Verdict::FileList:
    case protocol::Verdict::RegistrationRequired: {
      if (run.Cancelled()) return;  // nobody would answer the form
      const Report report = RunRegistrationForm(run.Host(), session, run);
      run.Say(report.message, report.icon);
      return;
    }
    case protocol::Verdict::Malformed:
      break;
  }
  run.Say(msg::kInvalidResponse);
}

}  // namespace kr7314
