#include "service/ManualDownload.h"

#include <algorithm>

#include "base/MessageIds.h"
#include "base/Text.h"
#include "framework/UiHost.h"
#include "net/ServiceBaseUrl.h"
#include "net/TransferRetry.h"
#include "platform/DocumentFiles.h"
#include "platform/OpenDocument.h"
#include "service/ConversationStart.h"
#include "service/FailureDetails.h"
#include "service/ManualName.h"
#include "service/OwnAddress.h"
#include "service/ServiceProtocol.h"

namespace kr7314 {

namespace {

// How every PDF document begins.
constexpr std::string_view kPdfStart = "%PDF-";

// The chosen path, ending in ".pdf": a name typed with another extension
// keeps it and gets ".pdf" behind it.
std::wstring SavedPdfPath(const std::wstring& chosen) { return HasPdfExtension(chosen) ? chosen : chosen + L".pdf"; }

// Writes the manual at `path`; an error when it cannot be written whole.
// `extended`: the path is the chosen one with ".pdf" added, which the
// dialog's question about replacing a file did not cover: an existing file
// there is kept.
std::error_code SaveManual(const std::wstring& path, std::string_view bytes, bool extended) {
  return WriteDocumentFile(text::PathFromWide(path), bytes,
                           extended ? ExistingDocument::Keep : ExistingDocument::Replace);
}

ManualResult RunManualDownloadSteps(RunContext& run) {
  ManualResult result;
  if (!StartConversation(run)) return result;

  CHttpSession& requestSession = run.MainSession();
  const auto armRequest = [&](int) {
    requestSession.Prepare(protocol::Url(protocol::Endpoint::Manual),
                           protocol::ManualRequestBody(run.Job().serialNumber, run.Job().password));
  };
  if (!PerformWithRetries(requestSession, RetryWhen::TransportFailure, run.RetryPauses(), armRequest).Completed() ||
      ProxyWantsPassword(requestSession)) {
    run.Say(msg::kCannotConnect, TransferFailure(requestSession));
    return result;
  }
  const std::string_view answer(requestSession.m_response ? requestSession.m_response : "",
                                static_cast<std::size_t>(requestSession.m_responseLength));
  if (!protocol::IsManualAnswer(answer)) {
    run.Say(msg::kInvalidResponse,
            AnswerFailure(requestSession, answer.size() < 2 ? AnswerLengthCause(answer.size())
                                                            : AnswerStartCause(requestSession, answer)));
    return result;
  }

  const std::wstring defaultName = ManualFileName(DefaultManualName(answer));
  if (!run.Report({RunStep::ManualDownloadStarted})) return result;

  CHttpSession& downloadSession = run.DownloadSession();
  run.ReportTransfers(downloadSession);
  const std::string address = FetchAddress(protocol::ManualAddress(answer), ServiceBaseUrl());
  const auto armDownload = [&](int) {
    downloadSession.ClearResponse();
    downloadSession.m_params.clear();
    downloadSession.SetUrl(address.c_str());
    downloadSession.LimitBody(protocol::kMaxManualBytes);
  };
  if (!PerformWithRetries(downloadSession, RetryWhen::TransportFailure, run.RetryPauses(), armDownload).Completed()) {
    run.Say(msg::kDownloadError, TransferFailure(downloadSession));
    return result;
  }
  const std::string_view pdf(downloadSession.m_response ? downloadSession.m_response : "",
                             static_cast<std::size_t>(downloadSession.m_responseLength));
  // Whatever the service calls it, only a PDF document is saved and opened.
  if (!pdf.starts_with(kPdfStart)) {
    run.Say(msg::kDownloadError,
            AnswerFailure(downloadSession, LocalText{L"no PDF document: ", L"PDF 文書ではありません: "} +
                                               AnswerStartCause(downloadSession, pdf)));
    return result;
  }

  if (!run.Cancelled()) {
    FileSaveRequest request;
    request.initialName = defaultName;
    request.filterDescription = L"PDF Document (*.pdf)";
    request.filterPattern = L"*.pdf";
    request.defaultExtension = L"pdf";
    request.overwritePrompt = true;
    request.hideReadOnly = true;
    if (const auto chosen = run.Host().FileSaveDialog(request)) {
      const std::wstring path = SavedPdfPath(*chosen);
      if (const std::error_code error = SaveManual(path, pdf, path != *chosen)) {
        run.Say(msg::kCannotSaveFile, FileFailure(FailureKind::File, text::PathFromWide(path), error));
      } else {
        result.saved = true;
        (void)OpenPdfDocument(path);
      }
    }
  }
  run.Report({RunStep::ManualFinished});
  return result;
}

}  // namespace

ManualResult RunManualDownload(RunContext& run) {
  return GuardedRun(
      run, [&] { return RunManualDownloadSteps(run); }, ManualResult{});
}

}  // namespace kr7314
