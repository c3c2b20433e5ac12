/*
 * Ties a run's sessions, pauses and messages to one cancel flag. The constructor hooks both HTTP
 * sessions to that flag and to the proxy question, so transfers come back here while they run.
 * Progress and message boxes pass through Report and Say, which look at the flag before calling
 * the observer. Cancel sets the flag and wakes a retry pause; the other steps notice it at their
 * next check.
 */
#include "service/RunContext.h"

#include "base/Text.h"
#include "framework/UiHost.h"
#include "service/FailureDetails.h"
#include "service/ProxyCredentialsDialog.h"

namespace kr7314 {

namespace {

// Rounds down and clamps to what the event's 32-bit fields hold: 1023 bytes give 0, 1536 give 1,
// and zero or a negative count gives 0.
std::int32_t ToKiB(std::int64_t bytes) {
  if (bytes <= 0) return 0;
  const std::int64_t kib = bytes / 1024;
  return kib > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(kib);
}

}  // namespace

RunContext::RunContext(WorkerJob job, IRunObserver& observer, IUiHost& host)
    : m_job(std::move(job)), m_observer(observer), m_host(host), m_texts(host.Texts()) {
  // The callbacks keep `this` and a pointer to a member session, so the context has to stay at its
  // address while the sessions live; the deleted copy operations see to that.
  for (CHttpSession* session : {&m_mainSession, &m_downloadSession}) {
    session->SetCancelCheck([this] { return Cancelled(); });
    session->SetProxyCredentialsAsk([this, session] { return AskProxyCredentials(*session); });
  }
}

bool RunContext::AskProxyCredentials(const CHttpSession& refused) {
  if (Cancelled() || m_proxyDeclined || !m_job.interactive || m_job.batchFlag != 0 ||
      m_proxyAsks >= kProxyCredentialTries)
    return false;
  // Counted before the dialog opens, so the dialog gets the number of the current try, 1 to
  // kProxyCredentialTries.
  ++m_proxyAsks;
  CProxyCredentialsDlg dialog(m_host, refused.Proxy(), m_proxyUserName, m_proxyAsks, kProxyCredentialTries);
  // A cancel that arrives while the dialog is open counts as a refusal too, even if the user
  // pressed OK.
  if (dialog.DoModal() != IDOK || Cancelled()) {
    m_proxyDeclined = true;
    return false;
  }
  m_proxyUserName = dialog.UserName();
  std::string userName = text::ToUtf8(dialog.UserName());
  std::string password = text::ToUtf8(dialog.Password());
  for (CHttpSession* session : {&m_mainSession, &m_downloadSession}) session->UseProxyCredentials(userName, password);
  WipeText(password);
  return true;
}

void RunContext::Cancel() {
  {
    // Under the waiter's mutex: a pause that just checked the flag cannot miss the signal.
    const std::lock_guard<std::mutex> lock(m_cancelMutex);
    m_cancelled.store(true);
  }
  m_cancelledSignal.notify_all();
}

bool RunContext::WaitUnlessCancelled(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(m_cancelMutex);
  // wait_for gives the predicate's value: true means cancelled, hence the negation. A run
  // cancelled beforehand returns at once, and a spurious wake-up goes on waiting.
  return !m_cancelledSignal.wait_for(lock, pause, [this] { return m_cancelled.load(); });
}

bool RunContext::PauseBeforeRetry(const RetryNotice& notice) {
  // The cause in the user's language, as a failure box would give it.
  RunEvent event{RunStep::Retrying, notice.nextTry, notice.tries,
                 TransferCause(notice.code, notice.cause, notice.answered).In(m_texts),
                 static_cast<std::int64_t>(notice.pause.count())};
  if (!Report(event)) return false;
  // The notice's count is taken as seconds and scaled: 5 with the default m_pauseSecond of 1000 ms
  // waits 5000 ms.
  return WaitUnlessCancelled(notice.pause.count() * m_pauseSecond);
}

bool RunContext::Report(const RunEvent& event) {
  if (Cancelled()) return false;
  m_observer.OnProgress(event);
  // Asked again because the run may be cancelled while the observer handles the event.
  return !Cancelled();
}

int RunContext::Say(std::int32_t messageId, MbIcon icon, MbButtons buttons) {
  return Say(messageId, FailureDetail{}, icon, buttons);
}

int RunContext::Say(std::wstring text, MbIcon icon, MbButtons buttons) {
  return Say(std::move(text), FailureDetail{}, icon, buttons);
}

int RunContext::Say(std::int32_t messageId, FailureDetail detail, MbIcon icon, MbButtons buttons) {
  if (Cancelled()) return IDCANCEL;
  return m_observer.OnMessage(RunMessage{messageId, {}, icon, buttons, std::move(detail)});
}

int RunContext::Say(std::wstring text, FailureDetail detail, MbIcon icon, MbButtons buttons) {
  if (Cancelled()) return IDCANCEL;
  return m_observer.OnMessage(RunMessage{0, std::move(text), icon, buttons, std::move(detail)});
}

void RunContext::ReportFileTransfer(const FileTransferStatus& status) {
  if (!Cancelled()) m_observer.OnFileTransfer(status);
}

void RunContext::ReportTransfers(CHttpSession& session) {
  // The last values live in the lambda and start at -1, which ToKiB never gives, so a first report
  // of 0 of 0 still gets through.
  session.EnableProgress([this, lastCount = -1, lastTotal = -1](std::int64_t received, std::int64_t total) mutable {
    RunEvent event;
    event.step = RunStep::TransferProgress;
    event.count = ToKiB(received);
    event.total = ToKiB(total);
    // The session reports every change of the byte counts; only KiB are shown.
    if (event.count == lastCount && event.total == lastTotal) return;
    lastCount = event.count;
    lastTotal = event.total;
    if (!Cancelled()) m_observer.OnProgress(event);
  });
}

void SayInternalError(RunContext& run, const char* what) noexcept {
  try {
    run.Say(L"Internal Error #1", FailureDetail{FailureKind::Internal, {}, text::FromUtf8(what ? what : ""), {}});
  } catch (...) {
    // Nothing is left to tell it with (memory ran out): the run ends unannounced rather than the process.
  }
}

}  // namespace kr7314
