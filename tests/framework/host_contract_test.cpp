// The contract every GUI-thread host keeps, in real windows of each host:
// calls from workers run on the GUI thread and block until answered, boxes
// nobody answers end with their default answer, shutdown releases the callers,
// and posts to a dialog arrive on the GUI thread in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/Dialog.h"
#include "framework/DialogTemplate.h"
#include "tests/framework/HostUnderTest.h"

namespace kr7314 {

using namespace std::chrono_literals;
using contract::Host;

namespace {

constexpr ControlTemplate kControls[] = {
    {IDOK, ControlKind::DefaultPushButton, L"OK", 137, 70, 50, 14, ControlStyle::TabStop},
    {IDCANCEL, ControlKind::PushButton, L"Cancel", 193, 70, 50, 14, ControlStyle::TabStop},
    {1030, ControlKind::Static, L"Status", 7, 7, 140, 8, 0},
};
constexpr DialogTemplate kContractDialog{778, L"Contract dialog", 250, 90, L"MS Shell Dlg", 8,
                                         DialogStyle::SysMenu | DialogStyle::ModalFrame, kControls};

// Runs `whileOpen` inside the modal loop once the window is up, or ends
// with IDOK once `endWhen` holds, its own loop running meanwhile; a guard
// ends a dialog that a failing test leaves open. Keeps every other message.
class ContractDialog : public CDialog {
 public:
  explicit ContractDialog(IUiHost& host = contract::Host()) : CDialog(host, kContractDialog) {}

  bool OnInitDialog() override {
    CDialog::OnInitDialog();
    guiThread = std::this_thread::get_id();
    if (onInit) onInit(*this);
    if (whileOpen) PostMessage(kWhileOpen, 0, 0);
    if (endWhen) PostMessage(kEndWhen, 0, 0);
    PostMessageAfter(20s, kGuard);
    return true;
  }
  void OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
    if (message == kWhileOpen) {
      if (!contract::WindowShown(*this)) {
        PostMessageAfter(20ms, kWhileOpen);
        return;
      }
      whileOpen();
      return;
    }
    if (message == kEndWhen) {
      if (endWhen()) EndDialog(IDOK);
      else PostMessageAfter(20ms, kEndWhen);
      return;
    }
    if (message == kGuard) {
      ADD_FAILURE() << "dialog left open";
      EndDialog(-1);
      return;
    }
    messages.push_back({message, wParam, lParam, std::this_thread::get_id()});
  }

  static constexpr unsigned kWhileOpen = 0x7F00;
  static constexpr unsigned kGuard = 0x7F01;
  static constexpr unsigned kEndWhen = 0x7F02;
  struct Message {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::thread::id thread;
  };
  std::vector<Message> messages;
  std::thread::id guiThread;
  std::function<void(ContractDialog&)> onInit;
  std::function<void()> whileOpen;
  std::function<bool()> endWhen;
};

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds time) { return Host().PumpUntil(done, time); }

// Sets the host's box timeout for one test.
struct TimeoutFor {
  explicit TimeoutFor(std::optional<std::chrono::seconds> timeout) { Host().SetMessageTimeout(timeout); }
  ~TimeoutFor() { Host().SetMessageTimeout(std::nullopt); }
  TimeoutFor(const TimeoutFor&) = delete;
  TimeoutFor& operator=(const TimeoutFor&) = delete;
};

// Shows a box from a worker, or on the GUI thread, and gives its answer;
// the GUI thread handles its events meanwhile (bounded).
int ShowBox(bool fromWorker, const std::wstring& text, MbIcon icon, MbButtons buttons, std::atomic<int>& answer) {
  if (!fromWorker) return answer = ShowMessage(Host(), text, icon, buttons);
  std::thread worker([&] { answer = ShowMessage(Host(), text, icon, buttons); });
  EXPECT_TRUE(Pump([&] { return answer.load() != 0; }, 15s));
  worker.join();
  return answer.load();
}

TEST(HostContract, AMessageBoxShowsOnTheGuiThreadAndItsCallerWaitsForTheAnswer) {
  struct Case {
    bool fromWorker;
    MbButtons buttons;
    MbIcon icon;
    int press;
    int expected;
  };
  const std::wstring text = L"新しいクライアントがあります。更新しますか?";
  for (const Case c : {Case{true, MbButtons::YesNo, MbIcon::Question, IDYES, IDYES},
                       Case{true, MbButtons::YesNo, MbIcon::Question, IDNO, IDNO},
                       Case{true, MbButtons::Ok, MbIcon::Warning, IDOK, IDOK},
                       Case{false, MbButtons::YesNo, MbIcon::Question, IDYES, IDYES},
                       Case{false, MbButtons::Ok, MbIcon::Information, IDOK, IDOK}}) {
    SCOPED_TRACE(std::to_string(c.fromWorker) + " " + std::to_string(c.press));
    std::atomic<int> answer{0};
    std::atomic<bool> waitedForTheAnswer{false};
    const auto user = contract::WatchNextBox(c.press, 100ms, [&] { waitedForTheAnswer = answer.load() == 0; });
    EXPECT_EQ(ShowBox(c.fromWorker, text, c.icon, c.buttons, answer), c.expected);
    EXPECT_TRUE(user->Pressed());
    EXPECT_TRUE(waitedForTheAnswer);
    const auto seen = user->Seen();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->caption, L"kr7314");
    EXPECT_EQ(seen->text, text);
  }
}

// An unattended run's boxes close by themselves with their default answer,
// from a worker (over a window or not) as on the GUI thread.
TEST(HostContract, AnUnansweredBoxClosesAfterTheTimeoutWithItsDefaultAnswer) {
  const TimeoutFor timeout(1s);
  enum class From { Worker, WorkerOverAWindow, GuiThread };
  for (const From from : {From::Worker, From::WorkerOverAWindow, From::GuiThread}) {
    for (const auto& [buttons, expected] : {std::pair{MbButtons::Ok, IDOK}, std::pair{MbButtons::YesNo, IDNO}}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(from)) + " " + std::to_string(expected));
      // Should the box stay up, a late Yes keeps the wait bounded.
      const auto user = contract::WatchNextBox(IDYES, 8s);
      std::atomic<int> answer{0};
      const auto start = std::chrono::steady_clock::now();
      if (from == From::WorkerOverAWindow) {
        std::thread worker([&] { answer = ShowMessage(Host(), L"Cannot connect to server", MbIcon::Warning, buttons); });
        ContractDialog dialog;
        dialog.endWhen = [&] { return answer.load() != 0; };
        EXPECT_EQ(dialog.DoModal(), IDOK);
        worker.join();
      } else {
        ShowBox(from == From::Worker, L"Cannot connect to server", MbIcon::Warning, buttons, answer);
      }
      const auto waited = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(answer.load(), expected);
      EXPECT_FALSE(user->Pressed());
      ASSERT_TRUE(user->Seen());
      EXPECT_EQ(user->Seen()->text, L"Cannot connect to server");
      EXPECT_GE(waited, 900ms);
      EXPECT_LT(waited, 6s);
      EXPECT_FALSE(contract::BoxShown());
    }
  }
}

TEST(HostContract, WithoutATimeoutABoxWaitsForTheUser) {
  const auto user = contract::WatchNextBox(IDYES, 1500ms);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> answer{0};
  EXPECT_EQ(ShowBox(true, L"Waits for the user", MbIcon::Question, MbButtons::YesNo, answer), IDYES);
  EXPECT_TRUE(user->Pressed());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1400ms);
}

TEST(HostContract, RunModalFromAWorkerRunsOnTheGuiThreadAndBlocksTheWorker) {
  std::atomic<int> result{0};
  bool workerWaitedWhileOpen = false;
  ContractDialog dialog;
  dialog.whileOpen = [&] {
    Pump([] { return false; }, 200ms);
    workerWaitedWhileOpen = result.load() == 0;
    dialog.EndDialog(IDOK);
  };
  std::thread worker([&] { result = dialog.DoModal(); });
  EXPECT_TRUE(Pump([&] { return result.load() != 0; }, 15s));
  worker.join();
  EXPECT_EQ(result.load(), IDOK);
  EXPECT_EQ(dialog.guiThread, std::this_thread::get_id());
  EXPECT_TRUE(workerWaitedWhileOpen);
}

// A worker waiting in a marshalled call when its host shuts down gets the
// cancelled answer instead of waiting for ever, and the call never shows.
TEST(HostContract, ShutdownReleasesAWaitingWorkerAndTheCallNeverShows) {
  const auto host = contract::MakeHost();
  std::atomic<int> answer{0};
  std::thread worker([&] { answer = host->MessageBox(L"never shown", L"kr7314", MbIcon::Question, MbButtons::YesNo); });
  std::this_thread::sleep_for(200ms);  // not handling events: the call waits
  EXPECT_EQ(answer.load(), 0);
  host->Shutdown();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (answer.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  worker.join();
  EXPECT_EQ(answer.load(), IDNO);
  // The queued call runs now and answers without showing; should it show,
  // the user closes it and the test goes on.
  const auto user = contract::WatchNextBox(IDYES, 0ms);
  Pump([] { return false; }, 300ms);
  EXPECT_FALSE(user->Seen());
}

// After shutdown every call from a worker answers at once as cancelled.
TEST(HostContract, CallsAfterShutdownGiveTheirCancelledAnswerAtOnce) {
  const auto host = contract::MakeHost();
  host->Shutdown();
  ContractDialog dialog(*host);
  std::optional<int> modal, ok, yesNo;
  std::optional<std::optional<std::wstring>> saved, folder;
  const auto start = std::chrono::steady_clock::now();
  std::thread worker([&] {
    modal = dialog.DoModal();
    ok = host->MessageBox(L"never shown", L"kr7314", MbIcon::Warning, MbButtons::Ok);
    yesNo = host->MessageBox(L"never shown", L"kr7314", MbIcon::Question, MbButtons::YesNo);
    saved = host->FileSaveDialog(FileSaveRequest{});
    folder = host->FolderDialog(FolderRequest{});
  });
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(modal, IDCANCEL);
  EXPECT_EQ(ok, IDOK);
  EXPECT_EQ(yesNo, IDNO);
  ASSERT_TRUE(saved && folder);
  EXPECT_FALSE(saved->has_value());
  EXPECT_FALSE(folder->has_value());
  EXPECT_FALSE(dialog.IsOpen());
}

TEST(HostContract, PostsFromAnotherThreadArriveInOrderOnTheGuiThread) {
  constexpr int kCount = 2000;
  ContractDialog dialog;
  dialog.whileOpen = [&] {
    std::thread worker([&] {
      for (int i = 0; i < kCount; ++i)
        dialog.PostMessage(0x8001, static_cast<std::uintptr_t>(i), -static_cast<std::intptr_t>(i));
    });
    EXPECT_TRUE(Pump([&] { return dialog.messages.size() >= kCount; }, 10s));
    worker.join();
    dialog.EndDialog(IDOK);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  ASSERT_EQ(dialog.messages.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(dialog.messages[i].message, 0x8001u);
    EXPECT_EQ(dialog.messages[i].wParam, static_cast<std::uintptr_t>(i));
    EXPECT_EQ(dialog.messages[i].lParam, -static_cast<std::intptr_t>(i));
    EXPECT_EQ(dialog.messages[i].thread, dialog.guiThread);
    if (testing::Test::HasFailure()) break;
  }
  // A closed dialog drops what is posted to it.
  dialog.PostMessage(0x8001, 1, 1);
  Pump([] { return false; }, 50ms);
  EXPECT_EQ(dialog.messages.size(), static_cast<std::size_t>(kCount));
}

TEST(HostContract, ADelayedPostArrivesOnceAfterItsDelayAndALaterOneReplacesIt) {
  ContractDialog dialog;
  std::chrono::steady_clock::duration waited{};
  dialog.whileOpen = [&] {
    const auto start = std::chrono::steady_clock::now();
    dialog.PostMessageAfter(500ms, 0x8002, 1, 1);
    dialog.PostMessageAfter(150ms, 0x8002, 2, 2);  // replaces the first
    EXPECT_TRUE(Pump([&] { return !dialog.messages.empty(); }, 5s));
    waited = std::chrono::steady_clock::now() - start;
    Pump([] { return false; }, 600ms);  // the replaced one never comes
    // One still waiting when the window closes is dropped with it.
    dialog.PostMessageAfter(30ms, 0x8002, 3, 3);
    dialog.EndDialog(IDOK);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  Pump([] { return false; }, 100ms);
  ASSERT_EQ(dialog.messages.size(), 1u);
  EXPECT_EQ(dialog.messages[0].message, 0x8002u);
  EXPECT_EQ(dialog.messages[0].wParam, 2u);
  EXPECT_EQ(dialog.messages[0].thread, dialog.guiThread);
  EXPECT_GE(waited, 140ms);
  EXPECT_LT(waited, 480ms);
}

TEST(HostContract, ADialogEndedDuringInitNeverShows) {
  ContractDialog dialog;
  bool shown = false;
  dialog.onInit = [](ContractDialog& d) { d.EndDialog(42); };
  dialog.whileOpen = [&] { shown = true; };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dialog.DoModal(), 42);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  Pump([] { return false; }, 100ms);
  EXPECT_FALSE(shown);
  EXPECT_FALSE(dialog.IsOpen());
}

}  // namespace

}  // namespace kr7314
