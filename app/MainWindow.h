#pragma once
// The program's main window: serial number and password, the buttons that
// start the work, the status box, the progress bar and the counter label.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/WindowCardChoice.h"
#include "app/WindowRunObserver.h"
#include "app/WorkerProtocol.h"
#include "base/RunResults.h"
#include "framework/Dialog.h"
#include "platform/CardLock.h"
#include "registration/RegistrationFlows.h"
#include "service/RunContext.h"

namespace kr7314 {

extern const DialogTemplate kMainWindowTemplate;

namespace MainWindowIds {
inline constexpr int kExit = 1;
inline constexpr int kUpdate = 1000;
inline constexpr int kStatus = 1001;
inline constexpr int kSerial = 1002;
inline constexpr int kPassword = 1003;
inline constexpr int kNotify = 1006;
inline constexpr int kChangeUserInfo = 1007;
inline constexpr int kProgress = 1008;
inline constexpr int kCounter = 1009;
inline constexpr int kManual = 1010;
inline constexpr int kWiFi = 1012;
inline constexpr int kStatusLabel = 1030;
inline constexpr int kSerialLabel = 1031;
inline constexpr int kPasswordLabel = 1032;
}  // namespace MainWindowIds

inline constexpr int kApplicationIcon = 128;

class CHalvexDlg : public CDialog {
 public:
  explicit CHalvexDlg(IUiHost& host);
  ~CHalvexDlg() override;

  bool OnInitDialog() override;
  void DoDataExchange(DataExchange& dx) override;
  void OnCommand(int id) override;
  void OnOK() override;
  // Closing the window (Escape, the close box) during an update asks first
  // whether to stop it; No keeps it going.
  void OnCancel() override;
  void OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

  // The update button's handler, also run at start-up for "e" and "b".
  void OnUpdateButton();
  // Button 1010: the user manual, on a worker of its own.
  void OnManualButton();
  // Button 1007: the change of user information; its request runs on a worker.
  void OnChangeUserInfoButton();
  bool WorkerRunning() const { return m_worker.joinable(); }
  // An update's run has not ended yet (its worker may still be joined later).
  bool UpdateRunning() const { return m_updateRunning; }
  // The program's exit status once the window has closed: 2 when another
  // kr7314 was updating the card; 1 when the user stopped an update by
  // closing the window; else 0 for a window the user ran; for a batch run 0
  // only when the card was up to date afterwards (or a new client took over),
  // 1 otherwise.
  int ExitStatus() const;
  // A take of the worker's progress that the window has not shown yet.
  bool ProgressWaiting() const { return m_observer.Waiting(); }

  // Members, as the window's data binding uses them.
  int m_icon = kApplicationIcon;
  std::wstring m_statusText;
  std::wstring m_serialNumber;
  std::wstring m_password;
  int m_notifyFlag = 0;
  IControl* m_progressBar = nullptr;
  std::wstring m_counterText;
  IControl* m_statusBox = nullptr;
  bool m_finishUpdate = false;
  bool m_autoStart = false;
  bool m_batch = false;
  std::wstring m_programPath;
  // An installed program's kept clients' folder (service/InstalledClient.h);
  // nothing for a client on the card. The kept client it starts gets the
  // program's arguments.
  std::optional<std::filesystem::path> m_keptClients;
  bool m_newClientNotStarted = false;  // the kept client would not start: the batch run failed
  std::vector<std::string> m_programArgs;

  // The command line named the starting folder as the card: no question for it.
  void SetCardNamedByUser(bool named) { m_cardChoice.StartFolderNamedByUser(named); }

 private:
  // A job filled from the controls, as both worker buttons hand it over.
  WorkerJob TakeJob();
  WorkerJob JobFromMembers() const;
  // Starts `work` on the worker thread over a new run of `job`, with the
  // work controls disabled until its WM_WORKER_DONE.
  void StartWorker(WorkerJob job, void (CHalvexDlg::*work)(RunContext&));
  // Thread functions of the three worker buttons.
  void UpdateThreadProc(RunContext& run);
  void ManualThreadProc(RunContext& run);
  void UserInfoThreadProc(RunContext& run);
  void EnableWorkControls(bool enable);
  // Takes the working folder's card lock for an update. A card another
  // kr7314 is updating is said in a box and ends the window.
  bool HoldCardLock();
  // Shows the working folder's stored credentials in the boxes that still
  // hold the previous folder's (or nothing), after the user chose another card.
  void ShowCardCredentials();
  // After a run that the service refused for its credentials.
  void AskForThePasswordAgain();
  // Shows the progress taken since the last showing, at most every
  // kProgressRefresh; a later showing is scheduled when it comes sooner.
  void OnProgressMessage();
  void ShowProgress();
  // The bar at `fraction` (0 to 1) of the whole, in the hosts' fine steps.
  static void ShowBar(IControl& bar, double fraction);
  // Ends a running worker before the window closes: its transfers are
  // aborted, its waits end, and the window waits for it (bounded).
  void StopWorker();
  void Close(int result);

  WindowRunObserver m_observer{*this};
  VerdictRegistration m_registration;
  std::unique_ptr<RunContext> m_run;  // the worker's run; kept until the worker is joined
  std::thread m_worker;
  std::filesystem::path m_runCard;     // the folder the update works on
  std::optional<CardLock> m_cardLock;  // held while an update runs
  bool m_cardBusy = false;             // another kr7314 was updating the card
  // Set at start by a client that took over from the old one; the first run's end says it.
  std::wstring m_updatedNotice;
  std::optional<UpdateResult> m_lastUpdate;  // written by the update worker; read once it is joined
  std::atomic<bool> m_updateRunning{false};  // an update's worker has not finished its run
  std::chrono::steady_clock::time_point m_runStartedAt;
  WindowCardChoice m_cardChoice{Host()};
  // What the boxes were given from the working folder's pass.ini; a box that
  // still shows it takes the next card's when the user chooses another card.
  std::wstring m_storedSerial;
  std::wstring m_storedPassword;
  std::chrono::steady_clock::time_point m_progressShownAt;
  bool m_statusInSync = false;  // the status box shows m_statusText and nothing typed
};

}  // namespace kr7314
