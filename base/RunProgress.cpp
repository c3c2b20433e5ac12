/*
 * Folds the steps of a run into a counter, a total and the status text that waits to be taken.
 * Apply routes each step it handles either to the numbers or to the text, and Take hands both over
 * but empties only the text. Replace turns the waiting text into a new whole and Append adds to
 * it, so a replacement followed by more lines still arrives as one replacement. Both note whether
 * the text ends a line, which AddLine relies on.
 */
#include "base/RunProgress.h"

#include "base/Bilingual.h"
#include "base/MessageIds.h"
#include "base/Text.h"

namespace kr7314 {

namespace {

constexpr Bilingual kLogKept{L"1 log file was not taken by the service and stays on the card: %s",
                             L"1 個のログファイルはサービスに受け取られず、カードに残っています: %s"};
constexpr Bilingual kLogsKept{L"%d log files were not taken by the service and stay on the card: %s",
                              L"%d 個のログファイルはサービスに受け取られず、カードに残っています: %s"};
constexpr Bilingual kLogUploaded{L"1 log file uploaded and removed from the card",
                                 L"1 個のログファイルをアップロードし、カードから削除しました"};
constexpr Bilingual kLogsUploaded{L"%d log files uploaded and removed from the card",
                                  L"%d 個のログファイルをアップロードし、カードから削除しました"};

constexpr Bilingual kRetrying{L"Connection lost (%s); trying again in %d s (try %d of %d)",
                              L"接続が切れました (%s)。%d 秒後にもう一度試します (%d 回目、全 %d 回)"};

}  // namespace

// Format fills the placeholders by position, so both languages must name the cause, the wait, the
// try and the number of tries in this order.
std::wstring RetryingLine(const RunEvent& event, const Catalogue& texts) {
  return text::Format(In(texts, kRetrying), {std::wstring_view(event.path), static_cast<int>(event.bytes),
                                             static_cast<int>(event.count), static_cast<int>(event.total)});
}

std::wstring LogsUploadedLine(std::int32_t count, const Catalogue& texts) {
  // The empty line is a signal to Apply, which then adds nothing, not even a line end.
  if (count <= 0) return {};
  if (count == 1) return In(texts, kLogUploaded);
  return text::Format(In(texts, kLogsUploaded), {static_cast<int>(count)});
}

std::wstring LogsKeptLine(std::int32_t count, std::wstring_view cause, const Catalogue& texts) {
  // The wording for one file has no %d, so the cause is its only argument.
  if (count == 1) return text::Format(In(texts, kLogKept), {cause});
  return text::Format(In(texts, kLogsKept), {static_cast<int>(count), cause});
}

void RunProgress::Apply(const RunEvent& event) {
  switch (event.step) {
    case RunStep::Connecting:
      // The total keeps its value until the new list arrives.
      m_count = 0;
      m_fileUnderWay.clear();
      Replace(m_texts.GetMsg(msg::kConnecting));
      break;
    case RunStep::FileListReceived:
      m_total = event.total;
      break;
    case RunStep::FileCurrent:
      // A current file counts at once, a downloaded one only when it is written, so files under
      // way are not yet in the counter.
      ++m_count;
      break;
    case RunStep::FileStarted:
      // No line end is added after the path: the text of FileWritten continues from there.
      Append(m_texts.GetMsg(msg::kDownloadingFile));
      Append(event.path);
      m_fileUnderWay = event.path;
      break;
    case RunStep::FileWritten:
      Append(text::Format(m_texts.GetMsg(msg::kFileBytesOk), {static_cast<std::uint64_t>(event.bytes)}));
      m_fileUnderWay.clear();
      ++m_count;
      break;
    case RunStep::TransferProgress:
      // The transfer's own numbers overwrite the counter and the total instead of adding to them.
      m_count = event.count;
      m_total = event.total;
      break;
    case RunStep::ClientDownloadStarted:
      Replace(m_texts.GetMsg(msg::kDownloadingClient));
      break;
    case RunStep::ManualDownloadStarted:
      Replace(m_texts.GetMsg(msg::kDownloadingManual));
      break;
    case RunStep::ManualFinished:
      m_count = 0;
      m_total = 0;
      break;
    case RunStep::LogsUploaded:
      if (const std::wstring line = LogsUploadedLine(event.count, m_texts); !line.empty()) AddLine(line);
      break;
    case RunStep::LogsKept:
      AddLine(LogsKeptLine(event.count, event.path, m_texts));
      break;
    case RunStep::Retrying:
      // With a file's line still open, AddLine ends it first, so the notice stands alone.
      AddLine(RetryingLine(event, m_texts));
      // The file's line starts again, for its outcome to end it.
      if (!m_fileUnderWay.empty()) {
        Append(m_texts.GetMsg(msg::kDownloadingFile));
        Append(m_fileUnderWay);
      }
      break;
  }
}

ProgressSnapshot RunProgress::Take() {
  ProgressSnapshot s{m_count, m_total, m_replaced, std::move(m_pending)};
  // A moved-from string has no guaranteed content, hence the clear. m_atLineStart stays as it is,
  // because the text just taken still stands before whatever is appended next.
  m_pending.clear();
  m_replaced = false;
  return s;
}

void RunProgress::AddLine(std::wstring_view line) {
  if (!m_atLineStart) Append(L"\r\n");
  Append(line);
  Append(L"\r\n");
}

void RunProgress::Replace(std::wstring text) {
  m_pending = std::move(text);
  // Text not yet taken is dropped along with the old status, which the replacement would wipe out
  // anyway.
  m_replaced = true;
  m_atLineStart = m_pending.empty() || m_pending.back() == L'\n';
}

void RunProgress::Append(std::wstring_view text) {
  m_pending.append(text);
  // An empty piece leaves the line state alone; it has no last character to look at.
  if (!text.empty()) m_atLineStart = text.back() == L'\n';
}

}  // namespace kr7314
