#pragma once
// The main window's watch over a run. Each step is taken on the run's thread
// the moment it is reported, so the run never waits for the window to draw;
// steps that arrive before the window has shown the last ones are merged and
// the window is told once. Message boxes go to the window's host.
#include <mutex>
#include <optional>

#include "base/RunProgress.h"
#include "framework/Window.h"

namespace kr7314 {

class WindowRunObserver : public IRunObserver {
 public:
  explicit WindowRunObserver(IWindow& window) : m_window(window) {}

  // The run's thread.
  void OnProgress(const RunEvent& event) override;
  int OnMessage(const RunMessage& message) override;

  // The window's thread: what was taken since the last collect, merged;
  // nothing when nothing is waiting.
  std::optional<ProgressSnapshot> Collect();
  bool Waiting() const;

 private:
  IWindow& m_window;
  mutable std::mutex m_mutex;
  std::optional<RunProgress> m_progress;  // made with the host's texts at the first step
  bool m_waiting = false;
};

}  // namespace kr7314
