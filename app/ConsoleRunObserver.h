#pragma once
// The terminal's watch over a run: each step is printed as it is reported,
// a file download as a live line; message boxes are the host's lines and
// prompts, each followed by what failed when the run says so.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/RunEvents.h"
#include "base/RunProgress.h"
#include "framework/console/LiveLine.h"

namespace kr7314 {

class ConsoleHost;

class ConsoleRunObserver : public IRunObserver {
 public:
  using Clock = std::chrono::steady_clock;
  // `now` is the clock of the rate and of the redraws (a test's own).
  explicit ConsoleRunObserver(ConsoleHost& host, std::function<Clock::time_point()> now = Clock::now);
  ~ConsoleRunObserver() override;

  void OnProgress(const RunEvent& event) override;
  int OnMessage(const RunMessage& message) override;
  void OnFileTransfer(const FileTransferStatus& status) override;

 private:
  void Show(const RunEvent& event);
  void ShowHeldFile();
  // The check of the card on the live line, at most ten times a second and its last figures always.
  void ShowCheck(bool last);
  // Counts bytes into the rate and redraws, at most ten times a second.
  void Transfer(const LiveTransfer& shown, std::int32_t fileNumber, std::int64_t received);

  ConsoleHost& m_host;
  RunProgress m_progress;
  std::function<Clock::time_point()> m_now;
  bool m_printed = false;
  std::wstring m_downloadName;         // the client or manual download under way
  std::optional<RunEvent> m_heldFile;  // a file's start, printed with its outcome
  TransferRate m_rate;
  std::int64_t m_totalReceived = 0;  // over every transfer of the run: what the rate counts
  std::int32_t m_lastFile = -1;
  std::int64_t m_lastReceived = 0;
  std::int32_t m_lastDrawnFile = -1;
  Clock::time_point m_lastDraw{};
};

}  // namespace kr7314
