#include "base/RunProgress.h"

#include "base/MessageIds.h"
#include "base/Text.h"

namespace kr7314 {

void RunProgress::Apply(const RunEvent& event) {
  switch (event.step) {
    case RunStep::Connecting:
      m_count = 0;
      Replace(m_texts.GetMsg(msg::kConnecting));
      break;
    case RunStep::FileListReceived:
      m_total = event.total;
      break;
    case RunStep::FileCurrent:
      ++m_count;
      break;
    case RunStep::FileStarted:
      Append(m_texts.GetMsg(msg::kDownloadingFile));
      Append(event.path);
      break;
    case RunStep::FileWritten:
      Append(text::Format(m_texts.GetMsg(msg::kFileBytesOk), {static_cast<int>(event.bytes)}));
      ++m_count;
      break;
    case RunStep::TransferProgress:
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
      break;  // not part of the status text
  }
}

ProgressSnapshot RunProgress::Take() {
  ProgressSnapshot s{m_count, m_total, m_replaced, std::move(m_pending)};
  m_pending.clear();
  m_replaced = false;
  return s;
}

void RunProgress::Replace(std::wstring text) {
  m_pending = std::move(text);
  m_replaced = true;
}

void RunProgress::Append(std::wstring_view text) { m_pending.append(text); }

}  // namespace kr7314
