#include "app/MainWindow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/CardRunLock.h"
#include "app/ClientUpdatedNotice.h"
#include "app/ExitStatus.h"
#include "app/KeptClientNotStarted.h"
#include "app/RunEnding.h"
#include "app/RunHistory.h"
#include "base/Bilingual.h"
#include "base/MessageIds.h"
#include "base/Text.h"
#include "devicewifi/WiFiSettingsDlg.h"
#include "framework/DataExchange.h"
#include "platform/ProgramPath.h"
#include "registration/RegistrationFlows.h"
#include "service/ClientIdentity.h"
#include "service/ClientUpdate.h"
#include "service/Credentials.h"
#include "service/InstalledClient.h"
#include "service/ManualDownload.h"
#include "service/UpdateCheck.h"

namespace kr7314 {

using namespace MainWindowIds;

namespace {

constexpr unsigned kTab = ControlStyle::TabStop;
// The right-hand column is one width, wide enough for the check box's caption
// with its focus frame. The order is the tab order.
constexpr ControlTemplate kControls[] = {
    {kExit, ControlKind::PushButton, L"Exit", 211, 180, 90, 14, kTab},
    {kUpdate, ControlKind::DefaultPushButton, L"Start update", 211, 70, 90, 14, kTab},
    {kStatus, ControlKind::MultiLineEdit, L"", 7, 18, 195, 143,
     kTab | ControlStyle::VScroll | ControlStyle::Border | ControlStyle::AutoVScroll},
    {kStatusLabel, ControlKind::Static, L"Status", 7, 7, 196, 8, 0},
    {kSerialLabel, ControlKind::Static, L"Serial number", 211, 7, 90, 8, 0},
    {kSerial, ControlKind::Edit, L"", 211, 19, 90, 14, kTab | ControlStyle::AutoHScroll | ControlStyle::Border},
    {kPasswordLabel, ControlKind::Static, L"Password", 211, 36, 90, 8, 0},
    {kPassword, ControlKind::PasswordEdit, L"", 211, 47, 90, 14,
     kTab | ControlStyle::AutoHScroll | ControlStyle::Border},
    {kNotify, ControlKind::CheckBox, L"Receive update news", 211, 91, 90, 10, kTab},
    {kChangeUserInfo, ControlKind::PushButton, L"Change user info", 211, 108, 90, 14, kTab},
    {kProgress, ControlKind::ProgressBar, L"", 7, 180, 196, 14, ControlStyle::Border},
    {kCounter, ControlKind::Static, L"", 7, 168, 196, 8, 0},  // wide enough for a download's figures
    {kManual, ControlKind::PushButton, L"Download user manual", 211, 147, 90, 14, kTab},
    {kWiFi, ControlKind::PushButton, L"WiFi settings", 211, 128, 90, 14, kTab},
};

constexpr CaptionPair kCaptions[] = {
    {kExit, 2},   {kUpdate, 3},         {kStatusLabel, 4}, {kSerialLabel, 5}, {kPasswordLabel, 6},
    {kNotify, 7}, {kChangeUserInfo, 8}, {kManual, 9},      {kWiFi, 10},       {0, 0},
};

// The controls a running worker keeps disabled, in the order they change.
constexpr int kWorkControls[] = {kUpdate, kSerial, kPassword, kNotify, kChangeUserInfo, kExit, kManual};

// How often the window redraws the progress at most: drawing every step of a
// run of thousands of files would hold the update back.
constexpr std::chrono::milliseconds kProgressRefresh{25};

// How long the window waits for a worker whose transfers it aborted.
constexpr std::chrono::seconds kWorkerStopLimit{15};

constexpr Bilingual kStopTheUpdate{L"Stop the update? The card will be only partly updated.",
                                   L"アップデートを中止しますか？カードは一部しか更新されません。"};

}  // namespace

const DialogTemplate kMainWindowTemplate{
    102, L"", 308, 201, L"MS Shell Dlg", 8, DialogStyle::ModalFrame | DialogStyle::AppWindow, kControls};

CHalvexDlg::CHalvexDlg(IUiHost& host) : CDialog(host, kMainWindowTemplate) {}

CHalvexDlg::~CHalvexDlg() {
  if (m_worker.joinable()) StopWorker();
}

void CHalvexDlg::DoDataExchange(DataExchange& dx) {
  // The status box is written incrementally while it is in sync (see ShowProgress).
  if (dx.Saving() || !m_statusInSync) DDX_Text(dx, kStatus, m_statusText);
  DDX_Text(dx, kSerial, m_serialNumber);
  DDX_Text(dx, kPassword, m_password);
  DDX_Check(dx, kNotify, m_notifyFlag);
  DDX_Control(dx, kProgress, m_progressBar);
  DDX_Text(dx, kCounter, m_counterText);
  DDX_Control(dx, kStatus, m_statusBox);
}

bool CHalvexDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_icon);

  const Credentials stored = LoadCredentials();
  if (stored.serialNumber || stored.password) {
    if (stored.serialNumber) m_serialNumber = *stored.serialNumber;
    if (stored.password) m_password = *stored.password;
    UpdateData(false);
  }
  m_storedSerial = stored.serialNumber.value_or(L"");
  m_storedPassword = stored.password.value_or(L"");
  m_programPath = RunningProgramPath();
  if (IControl* update = GetDlgItem(kUpdate)) update->SetFocus();

  SetWindowText(text::Format(GetMsg(msg::kWindowTitle), {kModelName, kClientVersion}));
  ApplyCaptions(kCaptions, *this);

  m_notifyFlag = 1;
  UpdateData(false);
  if (IControl* wifi = GetDlgItem(kWiFi)) wifi->ShowWindow(false);
  if (m_finishUpdate) {
    // Said with the first run's end, which the run's own status does not replace.
    if (TookOverFromOldClient(m_keptClients)) m_updatedNotice = ClientUpdatedNotice(Host().Texts());
  } else if (!m_keptClients) {
    RemoveLeftoverOldClient();
  }

  // Said once, before any run: the password box stays empty for the user to fill in.
  if (stored.passwordUnreadable) ShowMessage(Host(), GetMsg(msg::kStoredPasswordUnreadable));

  if (m_autoStart) OnUpdateButton();
  return false;  // the focus is set
}

void CHalvexDlg::OnCommand(int id) {
  switch (id) {
    case kUpdate:
      OnUpdateButton();
      break;
    case kChangeUserInfo:
      OnChangeUserInfoButton();
      break;
    case kManual:
      OnManualButton();
      break;
    case kWiFi:
      (void)OpenWiFiSettings(Host(), m_serialNumber);
      break;
    default:
      CDialog::OnCommand(id);
  }
}

void CHalvexDlg::EnableWorkControls(bool enable) {
  for (int id : kWorkControls)
    if (IControl* c = GetDlgItem(id)) c->EnableWindow(enable);
}

bool CHalvexDlg::HoldCardLock() {
  m_cardLock.reset();
  m_cardLock = LockCardForRun(Host());
  if (m_cardLock) return true;
  m_cardBusy = true;
  PostMessage(WM_WORKER_EXIT, 0, 0);
  return false;
}

WorkerJob CHalvexDlg::TakeJob() {
  UpdateData(true);
  return JobFromMembers();
}

WorkerJob CHalvexDlg::JobFromMembers() const {
  WorkerJob job;
  job.serialNumber = m_serialNumber;
  job.password = m_password;
  job.programPath = m_programPath;
  job.notifyFlag = m_notifyFlag;
  job.keptClients = m_keptClients;
  return job;
}

void CHalvexDlg::StartWorker(WorkerJob job, void (CHalvexDlg::*work)(RunContext&)) {
  // Both buttons are disabled while a worker runs: two runs must never share the window's progress.
  EnableWorkControls(false);
  m_lastUpdate.reset();
  m_runStartedAt = std::chrono::steady_clock::now();
  m_run = std::make_unique<RunContext>(std::move(job), m_observer, Host());
  m_worker = std::thread([this, work, run = m_run.get()] { (this->*work)(*run); });
}

void CHalvexDlg::ShowCardCredentials() {
  UpdateData(true);
  const Credentials stored = LoadCredentials();
  const std::wstring serial = stored.serialNumber.value_or(L"");
  const std::wstring password = stored.password.value_or(L"");
  // What the user typed stays; what came from the previous folder goes.
  if (m_serialNumber.empty() || m_serialNumber == m_storedSerial) m_serialNumber = serial;
  if (m_password.empty() || m_password == m_storedPassword) m_password = password;
  m_storedSerial = serial;
  m_storedPassword = password;
  UpdateData(false);
  if (stored.passwordUnreadable) ShowMessage(Host(), GetMsg(msg::kStoredPasswordUnreadable));
}

void CHalvexDlg::OnUpdateButton() {
  if (m_worker.joinable()) return;  // one worker at a time
  std::filesystem::path folder = WorkingFolder();
  if (!m_cardChoice.Accepted(folder)) {
    // Nobody is there to choose another folder: the batch run ends, failed.
    if (m_batch) {
      PostMessage(WM_WORKER_EXIT, 0, 0);
      return;
    }
    std::optional<std::filesystem::path> chosen = m_cardChoice.Choose(folder);
    if (!chosen) return;
    ShowCardCredentials();
    folder = std::move(*chosen);
  }
  m_runCard = std::move(folder);
  // Only once the folder is taken as the card: no lock file anywhere else.
  if (!HoldCardLock()) return;
  WorkerJob job = TakeJob();
  job.batchFlag = m_batch ? 1 : 0;
  m_updateRunning = true;
  StartWorker(std::move(job), &CHalvexDlg::UpdateThreadProc);
}

void CHalvexDlg::OnManualButton() {
  if (m_worker.joinable()) return;
  StartWorker(TakeJob(), &CHalvexDlg::ManualThreadProc);
}

void CHalvexDlg::OnChangeUserInfoButton() {
  if (m_worker.joinable()) return;
  if (!BeginUserInfoChange(*this, {m_serialNumber, m_password, m_notifyFlag, m_statusText, kStatus})) return;
  // The members hold what the flow has just taken from the controls.
  StartWorker(JobFromMembers(), &CHalvexDlg::UserInfoThreadProc);
}

void CHalvexDlg::UserInfoThreadProc(RunContext& run) {
  (void)GuardedRun(
      run,
      [&] {
        ChangeUserInfo(run);
        return true;
      },
      false);
  PostMessage(WM_WORKER_DONE, 0, 0);
}

void CHalvexDlg::UpdateThreadProc(RunContext& run) {
  const UpdateResult result = RunUpdate(run, m_registration);
  (void)AppendRunHistory(m_runCard, run.Job(), result);  // a run never fails for its record
  // The status ends as the terminal does: what was done, where the card stands.
  std::vector<std::wstring> ending = RunEndingLines(result, std::chrono::steady_clock::now() - m_runStartedAt,
                                                    Host().Texts());
  if (!m_updatedNotice.empty()) ending.insert(ending.begin(), std::exchange(m_updatedNotice, {}));
  m_observer.AddLines(ending);
  m_lastUpdate = result;
  m_updateRunning = false;
  if (result.next == NextAction::StartNewClient) PostMessage(WM_WORKER_EXIT, 1, 0);
  PostMessage(WM_WORKER_DONE, 0, 0);
  if (run.Job().batchFlag) PostMessage(WM_WORKER_EXIT, 0, 0);
}

void CHalvexDlg::ManualThreadProc(RunContext& run) {
  (void)RunManualDownload(run);
  PostMessage(WM_WORKER_DONE, 0, 0);
}

void CHalvexDlg::OnProgressMessage() {
  const auto due = m_progressShownAt + kProgressRefresh;
  const auto now = std::chrono::steady_clock::now();
  if (now < due) {
    PostMessageAfter(std::chrono::ceil<std::chrono::milliseconds>(due - now), WM_WORKER_PROGRESS);
    return;
  }
  ShowProgress();
}

void CHalvexDlg::ShowProgress() {
  const auto taken = m_observer.Collect();
  if (!taken) return;  // shown already
  m_progressShownAt = std::chrono::steady_clock::now();
  const ProgressSnapshot& s = *taken;
  // A file coming in counts into the whole with the bytes it brought so far.
  const std::optional<TransferView> transfer = m_observer.Transfer();
  const CounterView counter = CounterOf(s, transfer ? transfer->received : 0, m_observer.DownloadRate(),
                                        Host().Texts());
  m_counterText = counter.text;

  IControl* box = GetDlgItem(kStatus);
  const bool canAppend = !s.replaced && m_statusInSync && box && !box->GetModify();
  if (canAppend) {
    m_statusText += s.text;
    if (!s.text.empty()) {
      const int end = box->GetWindowTextLength();
      box->SetSel(end, end);
      box->ReplaceSel(s.text);
    }
  } else {
    m_statusText = s.replaced ? s.text : m_statusText + s.text;
    m_statusInSync = false;  // the next exchange writes the whole text
  }
  if (m_progressBar) ShowBar(*m_progressBar, counter.fraction);
  UpdateData(false);
  if (box) {
    m_statusInSync = true;
    box->SetModify(false);
    const int end = box->GetWindowTextLength();
    box->SetSel(end, end);
    box->ScrollCaret();
  }
}

void CHalvexDlg::ShowBar(IControl& bar, double fraction) {
  bar.SetRange(0, 1);
  bar.SetPosExact(std::clamp(fraction, 0.0, 1.0));
}

void CHalvexDlg::OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) {
  switch (message) {
    case WM_WORKER_PROGRESS:
      OnProgressMessage();
      break;
    case WM_WORKER_DONE:
      ShowProgress();  // the last steps, before the controls come back
      if (m_worker.joinable()) m_worker.join();
      m_run.reset();
      m_cardLock.reset();  // the run is over
      EnableWorkControls(true);
      if (m_lastUpdate && m_lastUpdate->next == NextAction::EnterCredentials) AskForThePasswordAgain();
      break;
    case WM_WORKER_EXIT:
      ShowProgress();
      if (wParam != 0) {
        m_cardLock.reset();  // the new client takes it
        if (!m_keptClients) {
          StartNewClient(m_batch);
        } else if (const auto failure = StartKeptClient(*m_keptClients, m_programArgs, ClientStart::Beside)) {
          m_newClientNotStarted = true;
          ShowMessage(Host(), KeptClientNotStartedText(Host().Texts(), *failure), MbIcon::Error);
        }
      }
      Close(0);
      break;
    default:
      break;
  }
}

void CHalvexDlg::AskForThePasswordAgain() {
  m_password.clear();
  if (IControl* password = GetDlgItem(kPassword)) {
    password->SetWindowText(L"");
    password->SetFocus();
  }
}

int CHalvexDlg::ExitStatus() const {
  if (m_cardBusy) return kExitCardBusy;
  // No update ran (the folder was refused), or it never ended.
  if (!m_lastUpdate) return m_batch ? kExitFailed : kExitOk;
  if (m_batch && m_newClientNotStarted) return kExitFailed;
  return kr7314::ExitStatus(*m_lastUpdate, m_batch ? FrontEnd::BatchWindow : FrontEnd::Window);
}

void CHalvexDlg::StopWorker() {
  if (!m_worker.joinable()) return;
  if (m_run) m_run->Cancel();
  // Join on a helper thread so that this thread keeps handling the host's
  // events: the worker may be waiting for a box marshalled to it. The run
  // goes with it and ends after the worker: the worker's own "done" message
  // may be handled here meanwhile, and must not free the run under it.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread joiner([worker = std::move(m_worker), run = std::move(m_run), ended]() mutable {
    worker.join();
    run.reset();
    ended->store(true);
  });
  if (Host().PumpUntil([&] { return ended->load(); }, kWorkerStopLimit)) {
    joiner.join();
    return;
  }
  // A worker stuck where no abort reaches it (a proxy script, a hung file
  // system) still refers to this window: end the program rather than hang.
  // Whatever it was writing is a temporary file that never replaced anything.
  std::fflush(nullptr);
  std::_Exit(1);
}

void CHalvexDlg::Close(int result) {
  StopWorker();
  EndDialog(result);
}

void CHalvexDlg::OnOK() {
  UpdateData(true);
  Close(IDOK);
}

void CHalvexDlg::OnCancel() {
  // Escape and the close box while an update runs: its end is the user's choice.
  if (m_updateRunning) {
    // The run may end while the question is up: then its result stands.
    if (ShowMessage(Host(), In(Host().Texts(), kStopTheUpdate), MbIcon::Question, MbButtons::YesNo) != IDYES) return;
  }
  Close(IDCANCEL);
}

}  // namespace kr7314
