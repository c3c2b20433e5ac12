#pragma once
// An observer for engine tests: records every step of a run and what a status
// box would show after it; message boxes go to the host, which records them
// and answers from its script.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/RunProgress.h"
#include "framework/UiHost.h"

namespace kr7314 {

class RecordingObserver : public IRunObserver {
 public:
  explicit RecordingObserver(IUiHost& host) : m_host(host), m_progress(host.Texts()) {}

  void OnProgress(const RunEvent& event) override;
  int OnMessage(const RunMessage& message) override { return ShowMessage(m_host, message); }

  // Holds each step back by `delay`, as a busy window would.
  void SetStepDelay(std::chrono::milliseconds delay);

  std::vector<RunEvent> Events() const;
  // After each step: the counter, its total and the whole status text so far.
  std::vector<ProgressSnapshot> Snapshots() const;
  std::wstring StatusText() const;

 private:
  IUiHost& m_host;
  mutable std::mutex m_mutex;
  RunProgress m_progress;
  std::wstring m_text;
  std::vector<RunEvent> m_events;
  std::vector<ProgressSnapshot> m_snapshots;
  std::chrono::milliseconds m_delay{0};
};

// Records what the recording observer drops: each box with its detail, and
// the file transfer reports. Boxes are answered by the host as usual.
class DetailObserver : public RecordingObserver {
 public:
  using RecordingObserver::RecordingObserver;
  int OnMessage(const RunMessage& message) override {
    {
      std::lock_guard lock(m_mutex);
      m_messages.push_back(message);
    }
    return RecordingObserver::OnMessage(message);
  }
  void OnFileTransfer(const FileTransferStatus& status) override {
    std::lock_guard lock(m_mutex);
    m_transfers.push_back(status);
  }
  std::vector<RunMessage> Boxes() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
  }
  std::vector<FileTransferStatus> Transfers() const {
    std::lock_guard lock(m_mutex);
    return m_transfers;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_messages.clear();
    m_transfers.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<RunMessage> m_messages;
  std::vector<FileTransferStatus> m_transfers;
};

}  // namespace kr7314
