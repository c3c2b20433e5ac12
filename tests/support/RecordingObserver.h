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

}  // namespace kr7314
