#include "registration/RegistrationFlows.h"

#include <cstring>

#include "app/MessageCatalogue.h"
#include "framework/Dialog.h"
#include "net/HttpSession.h"
#include "net/ProxyDiscovery.h"
#include "net/ServiceBaseUrl.h"
#include "registration/AgreeDialog.h"
#include "registration/RegDialog.h"
#include "service/UpdateCheck.h"
#include "service/WorkerUi.h"

namespace {

constexpr char kClientUpdatePrefix[] = "Client Update: http://";

struct Report {
  int message;
  MbIcon icon;
};

// Shows the form over `session` and gives the message that reports how it ended.
Report RunRegistrationForm(IUiHost& host, CHttpSession& session) {
  std::int32_t result = 0;
  CRegDialog form(host);
  form.m_session = &session;
  form.m_result = &result;
  if (form.DoModal() != IDOK) return {47, MbIcon::Error};
  if (result != 0) return {44, MbIcon::Warning};
  return {46, MbIcon::Information};
}

}  // namespace

void RegisterFromVerdict(CHttpSession& session, const WorkerJob& job) {
  if (g_progress.Closing() || !job.window) return;  // nobody would answer a dialog
  IUiHost& host = job.window->Host();
  CAgreeDialog policy(host);
  if (policy.DoModal() != IDOK) {
    WorkerMessage(job, 45);
    return;
  }
  if (g_progress.Closing()) return;
  const Report report = RunRegistrationForm(host, session);
  WorkerMessage(job, report.message, report.icon);
}

void ChangeUserInfo(CDialog& window, const UserInfoFields& fields) {
  IUiHost& host = window.Host();
  const auto say = [&host](int message, MbIcon icon = MbIcon::Warning, MbButtons buttons = MbButtons::Ok) {
    return ShowMessage(host, GetMsg(message), icon, buttons);
  };

  CHttpSession session;
  window.UpdateData(true);
  if (fields.serialNumber.empty() || fields.password.empty()) {
    say(39);
    return;
  }
  {
    CAgreeDialog policy(host);
    if (policy.DoModal() != IDOK) {
      say(45);
      return;
    }
  }
  fields.statusText = GetMsg(40);
  window.UpdateData(false);
  // The window may write its status box only as it changes; this replaces it.
  if (IControl* box = window.GetDlgItem(fields.statusBoxId)) box->SetWindowText(fields.statusText);

  std::wstring proxy;
  if (DiscoverProxy(proxy)) session.SetProxy(proxy);
  session.AddParam(UpdateRequestBody(fields.serialNumber, fields.password, fields.notifyFlag != 0, false));
  session.SetUrl(ServiceUrl(L"/script/update.php"));
  if (session.Perform() != 0) {
    say(41);
    return;
  }
  if (session.m_responseLength < 2) {
    say(42);
    return;
  }
  const std::string answer(session.m_response, static_cast<std::size_t>(session.m_responseLength));
  switch (answer[0]) {
    case 'C':
      say(answer.compare(0, std::strlen(kClientUpdatePrefix), kClientUpdatePrefix) == 0 ? 68 : 42);
      return;
    case 'I':
      say(49);
      return;
    case 'P':
      if (say(43, MbIcon::Question, MbButtons::YesNo) != IDYES) return;
      [[fallthrough]];
    case 'L':
    case 'U': {
      const Report report = RunRegistrationForm(host, session);
      say(report.message, report.icon);
      return;
    }
    default:
      say(42);
      return;
  }
}
