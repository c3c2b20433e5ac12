#pragma once
// The terminal's watch over a run: each step is printed as it is reported;
// message boxes are the host's lines and prompts.
#include "base/RunEvents.h"
#include "base/RunProgress.h"

namespace kr7314 {

class ConsoleHost;

class ConsoleRunObserver : public IRunObserver {
 public:
  explicit ConsoleRunObserver(ConsoleHost& host);
  ~ConsoleRunObserver() override;

  void OnProgress(const RunEvent& event) override;
  int OnMessage(const RunMessage& message) override;

 private:
  ConsoleHost& m_host;
  RunProgress m_progress;
  bool m_printed = false;
};

}  // namespace kr7314
