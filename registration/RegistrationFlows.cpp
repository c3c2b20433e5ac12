#include "registration/RegistrationFlows.h"

#include <string_view>

#include "base/MessageIds.h"
#include "framework/Dialog.h"
#include "net/HttpSession.h"
#include "net/ProxyDiscovery.h"
#include "registration/AgreeDialog.h"
#include "registration/RegDialog.h"
#include "service/FailureDetails.h"
#include "service/ServiceProtocol.h"

namespace kr7314 {

namespace {

struct Report {
  int message;
  MbIcon icon;
  FailureDetail detail{};  // why the registration was not sent
};

// Shows the form over `session` and gives the message that reports how it ended.
// The change of user information shows its steps in the window itself; only
// its message boxes go through the run.
class HostMessages : public IRunObserver {
 public:
  explicit HostMessages(IUiHost& host) : m_host(host) {}
  void OnProgress(const RunEvent&) override {}
  int OnMessage(const RunMessage& message) override { return ShowMessage(m_host, message); }

 private:
  IUiHost& m_host;
};

Report RunRegistrationForm(IUiHost& host, CHttpSession& session) {
  std::int32_t result = 0;
  CRegDialog form(host);
  form.m_session = &session;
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
  Report report = RunRegistrationForm(host, session);
  run.Say(report.message, std::move(report.detail), report.icon);
}

void ChangeUserInfo(CDialog& window, const UserInfoFields& fields) {
  IUiHost& host = window.Host();
  window.UpdateData(true);
  // A run of its own on the window's thread: its boxes are the host's, and the
  // window writes its status itself.
  HostMessages messages(host);
  WorkerJob job;
  job.serialNumber = fields.serialNumber;
  job.password = fields.password;
  job.notifyFlag = fields.notifyFlag;
  RunContext run(std::move(job), messages, host);
  const auto say = [&run](int message, MbIcon icon = MbIcon::Warning, MbButtons buttons = MbButtons::Ok) {
    return run.Say(message, icon, buttons);
  };

  if (fields.serialNumber.empty() || fields.password.empty()) {
    say(msg::kNeedCredentials);
    return;
  }
  {
    CAgreeDialog policy(host);
    if (policy.DoModal() != IDOK) {
      say(msg::kRegistrationIncomplete);
      return;
    }
  }
  fields.statusText = host.Texts().GetMsg(msg::kConnecting);
  window.UpdateData(false);
  // The window may write its status box only as it changes; this replaces it.
  if (IControl* box = window.GetDlgItem(fields.statusBoxId)) box->SetWindowText(fields.statusText);

  CHttpSession& session = run.MainSession();
  std::wstring proxy;
  if (DiscoverProxy(proxy)) session.SetProxy(proxy);
  session.Prepare(protocol::Url(protocol::Endpoint::Update),
                  protocol::UpdateRequestBody(fields.serialNumber, fields.password, fields.notifyFlag != 0, false));
  session.LimitBody(protocol::kMaxUpdateAnswerBytes);
  if (!session.Perform().Completed()) {
    say(msg::kCannotConnect);
    return;
  }
  const std::string_view answer(session.m_response ? session.m_response : "",
                                static_cast<std::size_t>(session.m_responseLength));
  switch (protocol::ParseVerdict(answer)) {
    case protocol::Verdict::ClientUpdate:
      say(msg::kClientUpdateFirst);
      return;
    case protocol::Verdict::WrongCredentials:
      say(msg::kWrongCredentials);
      return;
    case protocol::Verdict::ConfirmationPending:
      if (say(msg::kConfirmationPending, MbIcon::Question, MbButtons::YesNo) != IDYES) return;
      [[fallthrough]];
    case protocol::Verdict::FileList:
    case protocol::Verdict::RegistrationRequired: {
      const Report report = RunRegistrationForm(host, session);
      say(report.message, report.icon);
      return;
    }
    case protocol::Verdict::Malformed:
      break;
  }
  say(msg::kInvalidResponse);
}

}  // namespace kr7314
