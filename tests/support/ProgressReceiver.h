#pragma once
// A window stand-in for worker tests: records what is posted to it and, on a
// thread of its own, takes the progress state on every WM_WORKER_PROGRESS as
// the main window does.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/WorkerProtocol.h"
#include "framework/UiHost.h"
#include "framework/Window.h"

class ProgressReceiver : public IWindow {
 public:
  struct Posted {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };

  explicit ProgressReceiver(IUiHost& host);
  ~ProgressReceiver() override;

  void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  IUiHost& Host() override { return m_host; }

  // Holds each take back by `delay`, as a busy window would.
  void SetTakeDelay(std::chrono::milliseconds delay);
  // While paused the receiver takes nothing (a window that stopped answering).
  void Pause(bool paused);

  std::vector<Posted> Messages() const;
  std::vector<ProgressSnapshot> Snapshots() const;  // whole texts
  std::wstring StatusText() const;                  // what a status box would show
  // Waits until `message` has been posted `count` times; false on time-out.
  bool WaitFor(unsigned message, std::chrono::milliseconds timeout, std::size_t count = 1) const;
  std::size_t Count(unsigned message) const;

 private:
  void Run();

  IUiHost& m_host;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  std::deque<Posted> m_queue;
  std::vector<Posted> m_all;
  std::vector<ProgressSnapshot> m_snapshots;
  std::wstring m_text;
  StatusCursor m_cursor;
  std::chrono::milliseconds m_delay{0};
  bool m_paused = false;
  bool m_stop = false;
  std::thread m_thread;
};
