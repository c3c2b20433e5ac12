#include "app/ConsoleUpdate.h"

#include <chrono>
#include <thread>

#include "app/ConsoleRunObserver.h"
#include "base/MessageIds.h"
#include "framework/console/ConsoleHost.h"
#include "platform/ProgramPath.h"
#include "registration/RegistrationFlows.h"
#include "service/ClientUpdate.h"
#include "service/Credentials.h"
#include "service/ManualDownload.h"
#include "service/UpdateCheck.h"

namespace kr7314 {

namespace {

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
