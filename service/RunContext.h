#pragma once
// One run of the engine (an update, a manual download): what it was asked to
// do, its sessions with the service, its cancellation, and its ports to the
// user: the observer for progress and message boxes, the host for dialogs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/MessageCatalogue.h"
#include "base/RunEvents.h"
#include "net/HttpSession.h"
#include "net/TransferRetry.h"
#include "platform/CardPaths.h"

namespace kr7314 {

class IUiHost;

// What the window's controls held when the run started.
struct WorkerJob {
  std::wstring serialNumber;
  std::wstring password;
  std::wstring programPath;  // full path of the running program file
  std::int32_t notifyFlag = 0;
  std::int32_t batchFlag = 0;
  // Only tell what an update would download: no logs, nothing written.
  bool checkOnly = false;
  // Someone is there to answer a question the run meets on its way (a
  // proxy's for a password); a terminal without a user is not. A batch run
  // asks nothing either.
  bool interactive = true;
  // An installed program's folder for the new clients it keeps apart from
  // the card (service/InstalledClient.h; empty: it has none); nothing for a
  // client kept on the card, which is exchanged there.
  std::optional<std::filesystem::path> keptClients = std::nullopt;
};

// How often a run asks for the proxy's user name and password in all.
inline constexpr int kProxyCredentialTries = 3;

class RunContext {
 public:
  RunContext(WorkerJob job, IRunObserver& observer, IUiHost& host);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  const WorkerJob& Job() const { return m_job; }
  const Catalogue& Texts() const { return m_texts; }
  // For the run's dialogs (registration, the save dialog).
  IUiHost& Host() { return m_host; }

  // Any thread: the run stops. Transfers abort at their next progress report,
  // no message box or dialog is shown any more, every later step fails.
  // A pause before a retry ends at once.
  void Cancel();
  bool Cancelled() const { return m_cancelled.load(); }

  // Waits `pause`, or less when the run is cancelled meanwhile; false then.
  bool WaitUnlessCancelled(std::chrono::milliseconds pause);
  // Tells the user that a failed transfer is tried again (a Retrying step)
  // and waits its pause; false once the run is cancelled.
  bool PauseBeforeRetry(const RetryNotice& notice);
  // How long a second of a retry's pause lasts (tests shorten it).
  void ScaleRetryPauses(std::chrono::milliseconds second) { m_pauseSecond = second; }
  // PauseBeforeRetry, for PerformWithRetries.
  RetryPauser RetryPauses() {
    return [this](const RetryNotice& notice) { return PauseBeforeRetry(notice); };
  }

  // The hand-over of one step to the observer. False once the run is
  // cancelled: the run ends there.
  bool Report(const RunEvent& event);
  // A message box; IDCANCEL without showing anything once cancelled.
  int Say(std::int32_t messageId, MbIcon icon = MbIcon::Warning, MbButtons buttons = MbButtons::Ok);
  int Say(std::wstring text, MbIcon icon = MbIcon::Warning, MbButtons buttons = MbButtons::Ok);
  // A box that reports a failure, with what failed and why.
  int Say(std::int32_t messageId, FailureDetail detail, MbIcon icon = MbIcon::Warning,
          MbButtons buttons = MbButtons::Ok);
  int Say(std::wstring text, FailureDetail detail, MbIcon icon = MbIcon::Warning, MbButtons buttons = MbButtons::Ok);
  // The state of the file download under way, no hand-over; nothing once
  // the run is cancelled.
  void ReportFileTransfer(const FileTransferStatus& status);

  // The run's two conversations with the service (the second for downloads);
  // both stop when the run is cancelled.
  CHttpSession& MainSession() { return m_mainSession; }
  CHttpSession& DownloadSession() { return m_downloadSession; }
  // The proxy of `refused` answered 407: asks the user for its user name and
  // password (at most kProxyCredentialTries times a run, never in a batch or
  // unattended run, never again after a Cancel) and gives them to both of the
  // run's sessions. True when they were given: the request goes again.
  bool AskProxyCredentials(const CHttpSession& refused);

  // `session`'s transfers report their progress in KiB as steps of this run.
  void ReportTransfers(CHttpSession& session);

  // The room on the card now: the system's answer (CardFreeSpace), or the
  // probe a test put in its place.
  std::optional<CardSpace> CardRoomNow() const { return m_cardRoom(); }
  void UseCardRoomProbe(std::function<std::optional<CardSpace>()> probe) { m_cardRoom = std::move(probe); }

 private:
  WorkerJob m_job;
  IRunObserver& m_observer;
  IUiHost& m_host;
  Catalogue m_texts;
  std::atomic<bool> m_cancelled{false};
  std::mutex m_cancelMutex;
  std::condition_variable m_cancelledSignal;
  std::chrono::milliseconds m_pauseSecond{1000};
  int m_proxyAsks = 0;
  bool m_proxyDeclined = false;
  std::wstring m_proxyUserName;  // offered again after a refusal; the password is never kept
  CHttpSession m_mainSession;
  CHttpSession m_downloadSession;
  std::function<std::optional<CardSpace>()> m_cardRoom = CardFreeSpace;
};

// Tells the user that a fault of this program ended the run: "Internal
// Error #1", with `what` (an exception's text) as the detail. Never throws.
void SayInternalError(RunContext& run, const char* what) noexcept;

// Runs `work()` for `run` on the run's thread. An exception that escapes it
// (a fault of this program: outside input is refused, never thrown) ends the
// run with SayInternalError and gives `failed`, instead of ending the process.
template <typename Result, typename Work>
Result GuardedRun(RunContext& run, Work&& work, Result failed) noexcept {
  try {
    return work();
  } catch (const std::exception& error) {
    SayInternalError(run, error.what());
  } catch (...) {
    SayInternalError(run, "an exception of unknown type");
  }
  return failed;
}

}  // namespace kr7314
