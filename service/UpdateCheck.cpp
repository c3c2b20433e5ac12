#include "service/UpdateCheck.h"

#include <cstring>

#include "app/MessageCatalogue.h"
#include "framework/DialogTemplate.h"
#include "net/HttpSession.h"
#include "net/ServiceBaseUrl.h"
#include "registration/RegistrationFlows.h"
#include "service/ClientUpdate.h"
#include "service/FileList.h"
#include "service/ConversationStart.h"
#include "service/WorkerUi.h"

namespace {
constexpr char kClientUpdatePrefix[] = "Client Update: http://";
}

std::wstring UpdateRequestBody(const std::wstring& serial, const std::wstring& password, bool notify, bool batch) {
  std::wstring body = L"serial=" + serial + L"&pwd=" + password;
  if (notify) body += L"&notify=1";
  if (batch) body += L"&batch=1";
  body += L"&clientversion=";
  body += kClientVersion;
  return body;
}

int RunUpdate(const WorkerJob& job, UpdateOutcome* outcome) {
  UpdateOutcome ignored;
  UpdateOutcome& result = outcome ? *outcome : ignored;
  result = UpdateOutcome::Failed;
  CHttpSession mainSession;
  CHttpSession downloadSession;

  if (!StartConversation(job, mainSession, downloadSession)) return 0;

  mainSession.AddParam(UpdateRequestBody(job.serialNumber, job.password, job.notifyFlag != 0, job.batchFlag != 0));
  mainSession.SetUrl(ServiceUrl(L"/script/update.php"));
  if (mainSession.Perform() != 0) {
    WorkerMessage(job, 41);
    return 0;
  }
  const char* answer = mainSession.m_response;
  const std::int32_t length = mainSession.m_responseLength;
  if (length < 2) {
    WorkerMessage(job, 42);
    return 0;
  }
  switch (answer[0]) {
    case 'C':
      if (static_cast<std::size_t>(length) >= std::strlen(kClientUpdatePrefix) &&
          std::memcmp(answer, kClientUpdatePrefix, std::strlen(kClientUpdatePrefix)) == 0) {
        result = UpdateOutcome::NotUpdated;
        return DownloadNewClient(answer, length, job, downloadSession);
      }
      WorkerMessage(job, 42);
      return 0;
    case 'I':
      WorkerMessage(job, 49);
      return 0;
    case 'L':
      return ProcessFileList(answer, length, job, mainSession, &result);
    case 'P':
      result = UpdateOutcome::NotUpdated;
      if (WorkerMessage(job, 43, MbIcon::Question, MbButtons::YesNo) != IDYES) return 0;
      RegisterFromVerdict(mainSession, job);
      return 0;
    case 'U':
      result = UpdateOutcome::NotUpdated;
      RegisterFromVerdict(mainSession, job);
      return 0;
    default:
      WorkerMessage(job, 42);
      return 0;
  }
}

int UpdateThreadProc(std::unique_ptr<WorkerJob> job, UpdateOutcome* outcome) {
  const int result = RunUpdate(*job, outcome);
  job->window->PostMessage(WM_WORKER_DONE, 0, 0);
  if (job->batchFlag) job->window->PostMessage(WM_WORKER_EXIT, 0, 0);
  return result;
}
