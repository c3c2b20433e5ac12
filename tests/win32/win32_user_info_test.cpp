// The change of user information in the real main window of the Windows host,
// against a local service that is slow to answer: the window keeps answering
// while the request is out, and closing it ends the request.
#include <windows.h>

#include "base/WinApiNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "framework/win32/Win32Host.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/win32/Win32TestHost.h"
#include "tests/win32/Win32Testing.h"

namespace kr7314 {

using namespace std::chrono_literals;
using namespace MainWindowIds;

namespace {

constexpr unsigned kGuard = 0x7F11;  // the test's own messages
constexpr unsigned kPing = 0x7F20;
constexpr int kWorkControls[] = {kUpdate, kSerial, kPassword, kNotify, kChangeUserInfo, kExit, kManual};
const std::wstring kWindowTitle = L"KR7314 software update (v306)";

// The main window, ended by the test should it stay open, that also takes the
// test's pings (posted from another thread with their number) and notes when
// each was handled.
class PingedMainWindow : public CHalvexDlg {
 public:
  using CHalvexDlg::CHalvexDlg;
  bool OnInitDialog() override {
    PostMessageAfter(40s, kGuard);
    return CHalvexDlg::OnInitDialog();
  }
  void OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
    if (message == kGuard) {
      ADD_FAILURE() << "the window was still open";
      EndDialog(IDCANCEL);
      return;
    }
    if (message != kPing) return CHalvexDlg::OnWindowMessage(message, wParam, lParam);
    std::lock_guard lock(mutex);
    handled[wParam] = std::chrono::steady_clock::now();
  }

  std::mutex mutex;
  std::map<std::uintptr_t, std::chrono::steady_clock::time_point> posted, handled;
};

bool WorkControlsEnabled(HWND main, bool enabled) {
  for (int id : kWorkControls)
    if ((::IsWindowEnabled(::GetDlgItem(main, id)) != FALSE) != enabled) return false;
  return true;
}

// As the user: fills in the credentials, clicks "Change user info" and
// accepts the privacy policy. Gives the main window, or null.
HWND StartChangeOfUserInfo(DWORD gui) {
  HWND main = WaitForThreadDialog(gui, kWindowTitle, 10s);
  if (!main) return nullptr;
  ::SetDlgItemTextW(main, kSerial, L"123456789");
  ::SetDlgItemTextW(main, kPassword, L"pw");
  ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kChangeUserInfo, BN_CLICKED), 0);
  HWND policy = WaitForThreadDialog(gui, TestWin32Host().Texts().GetMsg(69), 10s);
  if (!policy) return nullptr;
  ::PostMessageW(policy, WM_COMMAND, IDOK, 0);
  return main;
}

// The window reads the card (the current folder) as it opens: an empty one,
// and the service is the test's own.
class Win32UserInfo : public testing::Test {
 protected:
  void SetUp() override {
    TestWin32Host().UseTexts(Catalogue(0x0409));
    m_card = std::filesystem::temp_directory_path() / L"kr7314-win32-user-info";
    std::filesystem::remove_all(m_card);
    std::filesystem::create_directories(m_card);
    m_before = std::filesystem::current_path();
    std::filesystem::current_path(m_card);
    ::_putenv_s("KR7314_SERVICE_URL", server.BaseUrl().c_str());
  }
  void TearDown() override { std::filesystem::current_path(m_before); }

  LocalHttpServer server;
  std::filesystem::path m_card, m_before;
};

// Against a service that answers after 5 s, every ping posted to the window
// meanwhile is handled within 200 ms, the work controls stay disabled until
// the flow's box has been answered, and come back after it.
TEST_F(Win32UserInfo, TheWindowKeepsAnsweringWhileTheServiceIsSlow) {
  std::atomic<bool> answered{false};
  server.Post("/script/update.php", server.After(5s, [&](const LocalHttpServer::Request& req, httplib::Response& res) {
    answered = true;
    LocalHttpServer::Reply("I no")(req, res);
  }));
  PingedMainWindow dialog(TestWin32Host());
  const DWORD gui = ::GetCurrentThreadId();
  bool disabledDuring = true, disabledWhileBoxShown = false, enabledAfter = false;
  std::vector<std::wstring> boxTexts;
  std::thread user([&] {
    HWND main = StartChangeOfUserInfo(gui);
    if (!main) return;
    if (server.WaitForRequests(1, 10s)) {
      for (std::uintptr_t n = 0; !answered; ++n) {
        {
          std::lock_guard lock(dialog.mutex);
          dialog.posted[n] = std::chrono::steady_clock::now();
        }
        dialog.PostMessage(kPing, n, 0);
        disabledDuring = disabledDuring && WorkControlsEnabled(main, false);
        std::this_thread::sleep_for(50ms);
      }
    }
    if (HWND box = WaitForThreadDialog(gui, L"kr7314", 15s)) {
      boxTexts = ChildTexts(box);
      disabledWhileBoxShown = WorkControlsEnabled(main, false);
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    for (int i = 0; i < 100 && !::IsWindowEnabled(::GetDlgItem(main, kChangeUserInfo)); ++i)
      std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(300ms);  // the last pings
    enabledAfter = WorkControlsEnabled(main, true);
    ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kExit, BN_CLICKED), 0);
  });
  dialog.DoModal();
  user.join();

  EXPECT_TRUE(answered);
  EXPECT_GE(dialog.posted.size(), 40u) << "pinged through the 5 s";
  auto slowest = std::chrono::steady_clock::duration::zero();
  for (const auto& [n, at] : dialog.posted) {
    const auto it = dialog.handled.find(n);
    ASSERT_NE(it, dialog.handled.end()) << "ping " << n << " was never handled";
    slowest = std::max(slowest, it->second - at);
  }
  EXPECT_LT(slowest, 200ms) << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms";
  EXPECT_TRUE(disabledDuring);
  EXPECT_TRUE(disabledWhileBoxShown);
  EXPECT_TRUE(enabledAfter);
  bool told = false;
  for (const auto& text : boxTexts) told = told || text == L"Incorrect serial number or password";
  EXPECT_TRUE(told);
  EXPECT_EQ(dialog.m_statusText.rfind(L"Connecting to server..", 0), 0u);
}

// Closing the window (Escape) while the service keeps silent ends the request
// promptly; no box comes up.
TEST_F(Win32UserInfo, ClosingWhileTheServiceIsSilentEndsTheRequest) {
  server.Post("/script/update.php", server.After(60s, LocalHttpServer::Reply("U x")));
  PingedMainWindow dialog(TestWin32Host());
  const DWORD gui = ::GetCurrentThreadId();
  std::atomic<bool> closed{false};
  std::chrono::steady_clock::time_point closedAt{};
  std::thread user([&] {
    HWND main = StartChangeOfUserInfo(gui);
    if (!main || !server.WaitForRequests(1, 10s)) return;
    std::this_thread::sleep_for(300ms);
    closedAt = std::chrono::steady_clock::now();
    closed = true;
    ::PostMessageW(main, WM_COMMAND, IDCANCEL, 0);
  });
  dialog.DoModal();
  const auto ended = std::chrono::steady_clock::now();
  user.join();
  ASSERT_TRUE(closed);
  EXPECT_LT(ended - closedAt, 5s);
  EXPECT_FALSE(dialog.WorkerRunning());
  EXPECT_FALSE(FindThreadDialog(gui, L"kr7314"));
}

}  // namespace

}  // namespace kr7314
