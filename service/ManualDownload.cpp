#include "service/ManualDownload.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/MessageIds.h"
#include "base/Text.h"
#include "framework/UiHost.h"
#include "platform/OpenDocument.h"
#include "service/ConversationStart.h"
#include "service/FailureDetails.h"
#include "service/ServiceProtocol.h"

namespace kr7314 {

namespace {

// The error the C library left, or a general one when it left none.
std::error_code LibraryError() {
  const int code = errno;
  return code != 0 ? std::error_code(code, std::generic_category()) : std::make_error_code(std::errc::io_error);
}

// Writes the manual where the user chose; an error when it cannot be
// written whole.
std::error_code SaveManual(const std::wstring& path, std::string_view bytes) {
  errno = 0;
  std::ofstream out(text::PathFromWide(path), std::ios::binary | std::ios::trunc);
  if (!out) return LibraryError();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out.fail() ? LibraryError() : std::error_code();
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

std::wstring PlainFileName(std::wstring_view name) {
  std::wstring plain;
  for (const wchar_t c : name) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    if (c == L'/' || c == L'\\' || c == L':') {
      plain.clear();
      continue;
    }
    plain.push_back(c);
  }
  plain.erase(0, std::min(plain.find_first_not_of(L"-."), plain.size()));
  return plain.empty() ? std::wstring(kFallbackManualName) : plain;
}

ManualResult RunManualDownload(RunContext& run) {
  ManualResult result;
  if (!StartConversation(run)) return result;

  CHttpSession& requestSession = run.MainSession();
  requestSession.Prepare(protocol::Url(protocol::Endpoint::Manual),
                         protocol::ManualRequestBody(run.Job().serialNumber, run.Job().password));
  if (!requestSession.Perform().Completed()) {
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

  const std::wstring defaultName = PlainFileName(DefaultManualName(answer));
  if (!run.Report({RunStep::ManualDownloadStarted})) return result;

  CHttpSession& downloadSession = run.DownloadSession();
  run.ReportTransfers(downloadSession);
  downloadSession.m_params.clear();
  downloadSession.SetUrl(std::string(protocol::ManualAddress(answer)).c_str());
  downloadSession.LimitBody(protocol::kMaxManualBytes);
  if (!downloadSession.Perform().Completed()) {
    run.Say(msg::kDownloadError, TransferFailure(downloadSession));
    return result;
  }
  const std::string_view pdf(downloadSession.m_response ? downloadSession.m_response : "",
                             static_cast<std::size_t>(downloadSession.m_responseLength));

  if (!run.Cancelled()) {
    FileSaveRequest request;
    request.initialName = defaultName;
    request.filterDescription = L"PDF Document (*.pdf)";
    request.filterPattern = L"*.pdf";
    request.overwritePrompt = true;
    request.hideReadOnly = true;
    if (const auto chosen = run.Host().FileSaveDialog(request)) {
      if (const std::error_code error = SaveManual(*chosen, pdf)) {
        run.Say(msg::kCannotSaveFile, FileFailure(FailureKind::CardFile, text::PathFromWide(*chosen), error));
      } else {
        result.saved = true;
        (void)OpenDocument(*chosen);
      }
    }
  }
  run.Report({RunStep::ManualFinished});
  return result;
}

}  // namespace kr7314
