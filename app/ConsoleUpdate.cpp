#include "app/ConsoleUpdate.h"

#include <chrono>
#include <thread>

#include "base/MessageIds.h"
#include "base/RunProgress.h"
#include "framework/console/ConsoleHost.h"
#include "platform/ProgramPath.h"
#include "registration/RegistrationFlows.h"
#include "service/ClientUpdate.h"
#include "service/Credentials.h"
#include "service/ManualDownload.h"
#include "service/UpdateCheck.h"

namespace kr7314 {

namespace {

// The terminal's watch over a run: each step is printed as it is reported;
// message boxes are the host's lines and prompts.
class ConsoleRunObserver : public IRunObserver {
 public:
  explicit ConsoleRunObserver(ConsoleHost& host) : m_host(host), m_progress(host.Texts()) {}
  ~ConsoleRunObserver() override { m_host.PrintStatus(L"\n"); }

  void OnProgress(const RunEvent& event) override {
    m_progress.Apply(event);
    const ProgressSnapshot s = m_progress.Take();
    // A terminal cannot take back what it printed: a replaced text starts on a new line.
    if (s.replaced && m_printed && !s.text.empty()) m_host.PrintStatus(L"\n");
    m_host.PrintStatus(s.text);
    m_printed = m_printed || !s.text.empty();
    m_host.PrintProgress(s.count, s.total);
  }
  int OnMessage(const RunMessage& message) override { return ShowMessage(m_host, message); }

 private:
  ConsoleHost& m_host;
  RunProgress m_progress;
  bool m_printed = false;
};

// A job with the credentials from pass.ini, asking for what is missing.
WorkerJob JobWithCredentials(ConsoleHost& host) {
  const Credentials stored = LoadCredentials();
  const Catalogue& texts = host.Texts();
  WorkerJob job;
  if (stored.serialNumber && !stored.serialNumber->empty()) {
    job.serialNumber = *stored.serialNumber;
  } else {
    job.serialNumber = host.Prompt(std::wstring(texts.GetMsg(msg::kSerialNumberLabel)) + L": ").value_or(L"");
  }
  // Said once, before the password is asked for.
  if (stored.passwordUnreadable) ShowMessage(host, texts.GetMsg(msg::kStoredPasswordUnreadable));
  if (stored.password && !stored.password->empty()) {
    job.password = *stored.password;
  } else if (!job.serialNumber.empty()) {
    job.password = host.Prompt(std::wstring(texts.GetMsg(msg::kPasswordLabel)) + L": ", true).value_or(L"");
  }
  job.programPath = RunningProgramPath();
  job.notifyFlag = 1;  // the news box is ticked at every start
  return job;
}

}  // namespace

int RunConsoleUpdate(ConsoleHost& host, bool batch, bool finishUpdate) {
  WorkerJob job = JobWithCredentials(host);
  if (finishUpdate)
    SwapInNewClient();
  else
    RemoveLeftoverOldClient();
  job.batchFlag = batch ? 1 : 0;
  UpdateResult result;
  {
    ConsoleRunObserver observer(host);
    RunContext run(std::move(job), observer, host);
    VerdictRegistration registration;
    result = RunUpdate(run, registration);
  }
  if (result.startNewClient) {
    // The new client carries on in this terminal; its status is the run's.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return RunNewClientInTerminal(batch).value_or(1);
  }
  return result.outcome == UpdateOutcome::Completed || result.outcome == UpdateOutcome::UpToDate ? 0 : 1;
}

int RunConsoleManual(ConsoleHost& host) {
  ConsoleRunObserver observer(host);
  RunContext run(JobWithCredentials(host), observer, host);
  return RunManualDownload(run).saved ? 0 : 1;
}

}  // namespace kr7314
