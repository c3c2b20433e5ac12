#include "app/WindowRunObserver.h"

#include "app/WorkerProtocol.h"
#include "base/FailureLine.h"
#include "framework/UiHost.h"

namespace kr7314 {

namespace {

// Steps after which no file's bytes are coming in.
bool EndsATransfer(RunStep step) {
  switch (step) {
    case RunStep::Connecting:
    case RunStep::FileListReceived:
    case RunStep::FileWritten:
    case RunStep::ClientDownloadStarted:
    case RunStep::ManualDownloadStarted:
    case RunStep::ManualFinished:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool WindowRunObserver::MarkWaiting() {
  if (!m_progress) m_progress.emplace(m_window.Host().Texts());
  const bool tell = !m_waiting;
  m_waiting = true;
  return tell;
}

void WindowRunObserver::OnProgress(const RunEvent& event) {
  bool tell = false;
  {
    std::lock_guard lock(m_mutex);
    tell = MarkWaiting();
    m_progress->Apply(event);
    if (event.step == RunStep::FileStarted) m_fileNamed = true;
    if (event.step == RunStep::Connecting || event.step == RunStep::DownloadsPlanned) {
      m_rate = TransferRate();
      m_arrived = 0;
    }
    if (EndsATransfer(event.step)) {
      m_transfer.reset();
      m_fileNamed = false;
      m_fileStartedAt.reset();
    }
  }
  // A step still waiting to be shown carries this one along.
  if (tell) m_window.PostMessage(WM_WORKER_PROGRESS, 0, 0);
}

int WindowRunObserver::OnMessage(const RunMessage& message) {
  {
    std::lock_guard lock(m_mutex);
    m_transfer.reset();  // the run waits for the answer: nothing is coming in
  }
  const int answer = ShowMessage(m_window.Host(), message);
  // After the box, the status keeps what failed and why, as the console prints it.
  if (const std::wstring line = DetailLine(message.detail, m_window.Host().Texts()); !line.empty()) {
    bool tell = false;
    {
      std::lock_guard lock(m_mutex);
      tell = MarkWaiting();
      m_progress->AddLine(line);
    }
    if (tell) m_window.PostMessage(WM_WORKER_PROGRESS, 0, 0);
  }
  return answer;
}

void WindowRunObserver::AddLines(const std::vector<std::wstring>& lines) {
  if (lines.empty()) return;
  bool tell = false;
  {
    std::lock_guard lock(m_mutex);
    tell = MarkWaiting();
    for (const std::wstring& line : lines) m_progress->AddLine(line);
  }
  if (tell) m_window.PostMessage(WM_WORKER_PROGRESS, 0, 0);
}

void WindowRunObserver::OnFileTransfer(const FileTransferStatus& status) {
  const Clock::time_point now = m_now();
  bool tell = false;
  {
    std::lock_guard lock(m_mutex);
    // Figures without the file's name would tell of nothing the window shows.
    if (!m_fileNamed) return;
    const bool newFile = status.fileNumber != m_transferFile || !m_fileStartedAt;
    if (newFile) {
      m_transferFile = status.fileNumber;
      m_fileStartedAt = now;
    }
    // The rate spans the files and counts what arrives: a file's first
    // report may carry the part an earlier try or run left (a resumed file).
    if (!newFile && status.received > m_fileReceived) m_arrived += status.received - m_fileReceived;
    m_fileReceived = status.received;
    m_rate.Add(now, m_arrived);
    // A file that comes in within a moment shows no figures: they would
    // only flicker, and redrawing them would hold back a run of small files.
    if (now - *m_fileStartedAt < kTransferRefresh) return;
    m_transfer = TransferView{status.received, status.size, m_rate.BytesPerSecond()};
    if (now - m_lastTransferTold >= kTransferRefresh) {
      m_lastTransferTold = now;
      tell = MarkWaiting();
    }
  }
  if (tell) m_window.PostMessage(WM_WORKER_PROGRESS, 0, 0);
}

std::optional<ProgressSnapshot> WindowRunObserver::Collect() {
  std::lock_guard lock(m_mutex);
  if (!m_waiting || !m_progress) return std::nullopt;
  m_waiting = false;
  return m_progress->Take();
}

bool WindowRunObserver::Waiting() const {
  std::lock_guard lock(m_mutex);
  return m_waiting;
}

std::optional<TransferView> WindowRunObserver::Transfer() const {
  std::lock_guard lock(m_mutex);
  return m_transfer;
}

double WindowRunObserver::DownloadRate() const {
  std::lock_guard lock(m_mutex);
  return m_rate.BytesPerSecond();
}

}  // namespace kr7314
