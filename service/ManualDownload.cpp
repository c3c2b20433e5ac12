#include "service/ManualDownload.h"

#include <cstring>
#include <fstream>

#include "app/MessageCatalogue.h"
#include "framework/Text.h"
#include "net/HttpSession.h"
#include "net/ServiceBaseUrl.h"
#include "platform/OpenDocument.h"
#include "service/ConversationStart.h"
#include "service/WorkerUi.h"

namespace {

constexpr char kManualPrefix[] = "PDF AT: http://";
constexpr std::size_t kManualPrefixLength = sizeof(kManualPrefix) - 1;
constexpr std::size_t kAddressOffset = 8;  // "PDF AT: "

// Writes the manual where the user chose; false when it cannot be written whole.
bool SaveManual(const std::wstring& path, std::string_view bytes) {
  std::ofstream out(text::ToUtf8(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

}  // namespace

std::wstring DefaultManualName(std::string_view answer) {
  std::size_t start = 0;
  if (answer.size() >= 4) {
    for (std::size_t i = answer.size() - 4 + 1; i-- > 0;) {
      if (answer[i] == '/') {
        start = i + 1;
        break;
      }
    }
  }
  return text::FromUtf8(answer.substr(start));
}

int RunManualDownload(const WorkerJob& job, bool* saved) {
  if (saved) *saved = false;
  CHttpSession requestSession;
  CHttpSession downloadSession;

  if (!StartConversation(job, requestSession, downloadSession)) return 0;
  requestSession.AddParam(L"serial=" + job.serialNumber + L"&pwd=" + job.password);
  requestSession.SetUrl(ServiceUrl(L"/script/manual.php"));
  if (requestSession.Perform() != 0) {
    WorkerMessage(job, 41);
    return 0;
  }
  const std::string_view answer(requestSession.m_response ? requestSession.m_response : "",
                                static_cast<std::size_t>(requestSession.m_responseLength));
  if (answer.size() < 2) {
    WorkerMessage(job, 42);
    return 0;
  }
  if (answer.size() < kManualPrefixLength || std::memcmp(answer.data(), kManualPrefix, kManualPrefixLength) != 0) {
    WorkerMessage(job, 42);
    return 0;
  }

  g_progress.ReplaceStatusText(GetMsg(65));
  g_progress.BeginHandOver(job.window);
  const std::wstring defaultName = DefaultManualName(answer);
  if (!g_progress.FinishHandOver()) return 0;

  downloadSession.EnableProgress();
  downloadSession.SetProgressData(&job);
  const std::string address(answer.substr(kAddressOffset));
  downloadSession.SetUrl(address.c_str());
  if (downloadSession.Perform() != 0) {
    WorkerMessage(job, 53);
    return 0;
  }
  const std::string_view pdf(downloadSession.m_response ? downloadSession.m_response : "",
                             static_cast<std::size_t>(downloadSession.m_responseLength));

  if (!g_progress.Closing()) {
    FileSaveRequest request;
    request.initialName = defaultName;
    request.filterDescription = L"PDF Document (*.pdf)";
    request.filterPattern = L"*.pdf";
    request.overwritePrompt = true;
    request.hideReadOnly = true;
    if (const auto chosen = job.window->Host().FileSaveDialog(request)) {
      if (!SaveManual(*chosen, pdf)) {
        WorkerMessage(job, 66);
      } else {
        if (saved) *saved = true;
        (void)OpenDocument(*chosen);
      }
    }
  }
  g_progress.count = 0;
  g_progress.total = 0;
  g_progress.HandOver(job.window);
  return 0;
}

int ManualThreadProc(std::unique_ptr<WorkerJob> job, bool* saved) {
  const int result = RunManualDownload(*job, saved);
  job->window->PostMessage(WM_WORKER_DONE, 0, 0);
  return result;
}
