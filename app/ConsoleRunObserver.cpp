#include "app/ConsoleRunObserver.h"

#include "base/FailureLine.h"
#include "base/RunFigures.h"
#include "framework/console/ConsoleHost.h"

namespace kr7314 {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// The live line drawn last was the check of the card's.
constexpr std::int32_t kCheckLine = -2;

std::wstring WithoutLineEnd(std::wstring text) {
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return text;
}

}  // namespace

ConsoleRunObserver::ConsoleRunObserver(ConsoleHost& host, std::function<Clock::time_point()> now)
    : m_host(host), m_progress(host.Texts()), m_now(std::move(now)) {}

ConsoleRunObserver::~ConsoleRunObserver() {
  m_host.EndLiveLine();
  m_host.EndStatusLine();
}

void ConsoleRunObserver::OnProgress(const RunEvent& event) {
  // A file's line is printed whole, with its outcome: its name is on the live
  // line meanwhile.
  if (event.step == RunStep::FileStarted) {
    m_heldFile = event;
    return;
  }
  // The check of the card is a live line of its own: no line is printed for it.
  if (event.step == RunStep::CheckingCard) {
    m_progress.Apply(event);
    ShowCheck(event.count == event.total);
    return;
  }
  ShowHeldFile();
  Show(event);
}

void ConsoleRunObserver::ShowHeldFile() {
  if (!m_heldFile) return;
  const RunEvent held = std::move(*m_heldFile);
  m_heldFile.reset();
  Show(held);
}

void ConsoleRunObserver::Show(const RunEvent& event) {
  if (event.step != RunStep::TransferProgress) m_host.EndLiveLine();
  RunEvent shown = event;
  shown.path = ShownPath(event.path);
  m_progress.Apply(shown);
  ProgressSnapshot s = m_progress.Take();
  // A file's line says its bytes as the live line and the summary do, too.
  if (event.step == RunStep::FileWritten && event.bytes >= 1024) {
    const std::size_t end = s.text.find_last_not_of(L"\r\n") + 1;
    s.text.insert(end, L" (" + FormatBytes(event.bytes) + L")");
  }
  // A terminal cannot take back what it printed: a replaced text starts on a new line.
  if (s.replaced && m_printed && !s.text.empty()) m_host.EndStatusLine();
  m_host.PrintStatus(s.text);
  m_printed = m_printed || !s.text.empty();

  switch (event.step) {
    case RunStep::ClientDownloadStarted:
    case RunStep::ManualDownloadStarted:
      m_downloadName = WithoutLineEnd(s.text);
      break;
    case RunStep::TransferProgress:
      // The client's and the manual's transfers report KiB of the whole.
      if (!m_downloadName.empty() && m_host.DrawsLiveLine()) {
        LiveTransfer shownTransfer;
        shownTransfer.name = m_downloadName;
        shownTransfer.received = std::int64_t{event.count} * 1024;
        shownTransfer.size = std::int64_t{event.total} * 1024;
        Transfer(shownTransfer, 0, shownTransfer.received);
      }
      break;
    case RunStep::ManualFinished:
    case RunStep::Connecting:
      m_downloadName.clear();
      break;
    default:
      break;
  }
}

void ConsoleRunObserver::ShowCheck(bool last) {
  if (!m_host.DrawsLiveLine()) return;
  const Clock::time_point now = m_now();
  if (m_lastDrawnFile == kCheckLine && !last && now - m_lastDraw < kRedrawEvery) return;
  m_lastDraw = now;
  m_lastDrawnFile = kCheckLine;
  LiveTransfer line;
  line.name = CheckingCardText(m_progress.Figures(), m_host.Texts());
  line.textOnly = true;
  m_host.ShowLiveLine(line);
}

void ConsoleRunObserver::OnFileTransfer(const FileTransferStatus& status) {
  if (!m_host.DrawsLiveLine()) return;
  LiveTransfer shown;
  shown.name = ShownPath(status.path);
  shown.fileNumber = status.fileNumber;
  shown.fileCount = status.fileCount;
  shown.received = status.received;
  shown.size = status.size;
  shown.downloadNumber = status.downloadNumber;
  shown.downloadCount = status.downloadCount;
  // Once the run's downloads are known their whole is what the figures count.
  if (const RunFigures& figures = m_progress.Figures();
      figures.phase == RunFigures::Phase::Downloads && figures.downloads > 0) {
    shown.runReceived = figures.writtenBytes + status.received;
    shown.runSize = figures.downloadBytes;
  }
  Transfer(shown, status.fileNumber, status.received);
}

void ConsoleRunObserver::Transfer(const LiveTransfer& shown, std::int32_t fileNumber, std::int64_t received) {
  const Clock::time_point now = m_now();
  // The rate counts what arrives: a file's first report may carry the part
  // an earlier try or run left (a resumed file).
  if (fileNumber == m_lastFile && received > m_lastReceived) m_totalReceived += received - m_lastReceived;
  m_lastFile = fileNumber;
  m_lastReceived = received;
  m_rate.Add(now, m_totalReceived);
  // A new file and the last bytes of one are drawn at once; in between, ten times a second is plenty.
  const bool finished = shown.size > 0 && shown.received >= shown.size;
  if (fileNumber == m_lastDrawnFile && !finished && now - m_lastDraw < kRedrawEvery) return;
  m_lastDraw = now;
  m_lastDrawnFile = fileNumber;
  LiveTransfer drawn = shown;
  drawn.bytesPerSecond = m_rate.BytesPerSecond();
  m_host.ShowLiveLine(drawn);
}

int ConsoleRunObserver::OnMessage(const RunMessage& message) {
  ShowHeldFile();  // the file the box is about
  // The run waits for the answer: no transfer runs while a box is shown.
  m_host.EndLiveLine();
  const std::wstring text = message.messageId != 0 ? m_host.Texts().GetMsg(message.messageId) : message.text;
  // The box's whole text (FailureBoxText): its own line, then what failed and what next.
  return m_host.MessageBoxWithDetail(text, message.buttons, FailureExplanation(message.detail, m_host.Texts()));
}

}  // namespace kr7314
