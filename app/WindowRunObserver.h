#pragma once
// The main window's watch over a run. Each step is taken on the run's thread
// the moment it is reported, so the run never waits for the window to draw;
// steps that arrive before the window has shown the last ones are merged and
// the window is told once. A file download's bytes are kept as they come and
// the window is told of them at most four times a second. Message boxes go
// to the window's host; what failed behind one becomes a line of the status.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/RunProgress.h"
#include "base/TransferFigures.h"
#include "framework/Window.h"

namespace kr7314 {

// The file download under way, as the window shows it; the rate is that of
// the run's downloads together.
struct TransferView {
  std::int64_t received = 0;
  std::int64_t size = 0;
  double bytesPerSecond = 0;
};

class WindowRunObserver : public IRunObserver {
 public:
  using Clock = std::chrono::steady_clock;
  // `now` is the clock of the rate and of the byte updates (a test's own).
  explicit WindowRunObserver(IWindow& window, std::function<Clock::time_point()> now = Clock::now)
      : m_window(window), m_now(std::move(now)) {}

  // The run's thread.
  void OnProgress(const RunEvent& event) override;
  int OnMessage(const RunMessage& message) override;
  void OnFileTransfer(const FileTransferStatus& status) override;

  // Any thread: lines for the status after the run's own (how the run ended).
  void AddLines(const std::vector<std::wstring>& lines);

  // The window's thread: what was taken since the last collect, merged;
  // nothing when nothing is waiting.
  std::optional<ProgressSnapshot> Collect();
  bool Waiting() const;
  // The window's thread: the file download under way, if one is.
  std::optional<TransferView> Transfer() const;
  // The window's thread: the rate of the run's downloads over the last seconds.
  double DownloadRate() const;

  // How often the bytes of a download reach the window at most.
  static constexpr std::chrono::milliseconds kTransferRefresh{250};

 private:
  // With the lock held: marks a take as waiting; true when the window is to be told.
  bool MarkWaiting();

  IWindow& m_window;
  std::function<Clock::time_point()> m_now;
  mutable std::mutex m_mutex;
  std::optional<RunProgress> m_progress;  // made with the host's texts at the first step
  bool m_waiting = false;
  std::optional<TransferView> m_transfer;
  bool m_fileNamed = false;  // the status names the file whose bytes come in
  std::int32_t m_transferFile = 0;
  std::optional<Clock::time_point> m_fileStartedAt;  // when the named file's first report came
  std::int64_t m_fileReceived = 0;                   // of the file of the last report
  std::int64_t m_arrived = 0;                        // over the run's downloads: what the rate counts
  TransferRate m_rate;
  Clock::time_point m_lastTransferTold{};
};

}  // namespace kr7314
