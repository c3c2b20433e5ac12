#include "app/ConsoleUpdate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/MessageCatalogue.h"
#include "app/WorkerProtocol.h"
#include "framework/console/ConsoleHost.h"
#include "platform/ProgramPath.h"
#include "service/ClientUpdate.h"
#include "service/Credentials.h"
#include "service/ManualDownload.h"
#include "service/UpdateCheck.h"

namespace {

// The window of a terminal run: a queue of posted messages that the main
// thread works off.
class ConsoleWindow : public IWindow {
 public:
  explicit ConsoleWindow(ConsoleHost& host) : m_host(host) {}
  void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
    if (message == WM_WORKER_EXIT && wParam != 0) m_startNewClient = true;
    {
      std::lock_guard lock(m_mutex);
      m_queue.emplace_back(message, wParam);
    }
    m_cv.notify_one();
  }
  IUiHost& Host() override { return m_host; }
  std::pair<unsigned, std::uintptr_t> Next() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return !m_queue.empty(); });
    auto message = m_queue.front();
    m_queue.pop_front();
    return message;
  }
  // A newer client was downloaded and is to take over when the worker ends.
  bool StartNewClientRequested() const { return m_startNewClient; }

 private:
  ConsoleHost& m_host;
  std::atomic<bool> m_startNewClient{false};
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::pair<unsigned, std::uintptr_t>> m_queue;
};

}  // namespace

namespace {

// A job with the credentials from pass.ini, asking for what is missing.
std::unique_ptr<WorkerJob> JobWithCredentials(ConsoleHost& host) {
  const Credentials stored = LoadCredentials();
  auto job = std::make_unique<WorkerJob>();
  if (stored.serialNumber && !stored.serialNumber->empty()) {
    job->serialNumber = *stored.serialNumber;
  } else {
    job->serialNumber = host.Prompt(std::wstring(GetMsg(5)) + L": ").value_or(L"");
  }
  if (stored.password && !stored.password->empty()) {
    job->password = *stored.password;
  } else if (!job->serialNumber.empty()) {
    job->password = host.Prompt(std::wstring(GetMsg(6)) + L": ", true).value_or(L"");
  }
  job->programPath = RunningProgramPath();
  job->notifyFlag = 1;  // the news box is ticked at every start
  return job;
}

// Shows the worker's progress until it reports that it is done.
void FollowWorker(ConsoleHost& host, ConsoleWindow& window) {
  StatusCursor cursor;
  bool printed = false;
  for (;;) {
    const auto [message, wParam] = window.Next();
    if (message == WM_WORKER_PROGRESS) {
      const ProgressSnapshot s = g_progress.Take(cursor);
      // A terminal cannot take back what it printed: a replaced text starts on a new line.
      if (s.replaced && printed && !s.text.empty()) host.PrintStatus(L"\n");
      host.PrintStatus(s.text);
      printed = printed || !s.text.empty();
      host.PrintProgress(s.count, s.total);
    } else if (message == WM_WORKER_DONE) {
      break;
    }
  }
  host.PrintStatus(L"\n");
}

}  // namespace

int RunConsoleUpdate(ConsoleHost& host, bool batch, bool finishUpdate) {
  auto job = JobWithCredentials(host);
  if (finishUpdate) SwapInNewClient();
  job->batchFlag = batch ? 1 : 0;
  ConsoleWindow window(host);
  job->window = &window;
  UpdateOutcome outcome = UpdateOutcome::Failed;
  std::thread worker(UpdateThreadProc, std::move(job), &outcome);
  FollowWorker(host, window);
  worker.join();
  if (window.StartNewClientRequested()) {
    // The new client carries on in this terminal; its status is the run's.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return RunNewClientInTerminal().value_or(1);
  }
  return outcome == UpdateOutcome::Completed || outcome == UpdateOutcome::UpToDate ? 0 : 1;
}

int RunConsoleManual(ConsoleHost& host) {
  auto job = JobWithCredentials(host);
  ConsoleWindow window(host);
  job->window = &window;
  bool saved = false;
  std::thread worker(ManualThreadProc, std::move(job), &saved);
  FollowWorker(host, window);
  worker.join();
  return saved ? 0 : 1;
}
