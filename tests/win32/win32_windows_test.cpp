// The program's own windows as the Windows build shows them: every control
// inside its window, the layout rules (tests/support/DialogLayout.h) on
// what the dialog manager really made of each template, in the user's
// language, the catalogue's captions, and a screenshot of each (build
// folder's screenshots/).
#include <windows.h>
#include <commctrl.h>

#include "base/WinApiNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "app/WiFiSettingsStart.h"
#include "base/MessageIds.h"
#include "base/Text.h"
#include "service/ClientIdentity.h"
#include "service/UpdateCheck.h"
#include "devicewifi/WiFiSettingsDlg.h"
#include "framework/win32/Win32DialogWindow.h"
#include "framework/win32/Win32Host.h"
#include "platform/UiLanguage.h"
#include "registration/AgreeDialog.h"
#include "registration/RegDialog.h"
#include "service/Credentials.h"
#include "service/ProxyCredentialsDialog.h"
#include "service/RunContext.h"
#include "tests/support/CardFixture.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/DialogLayout.h"
#include "tests/win32/Win32TestHost.h"
#include "tests/win32/Win32Testing.h"

namespace kr7314 {

using namespace std::chrono_literals;

namespace {

constexpr unsigned kShot = 0x7F10;   // the test's own messages
constexpr unsigned kGuard = 0x7F11;

using testing_support::LayoutFaults;
using testing_support::PixelBox;
using testing_support::ShownControl;
using testing_support::ShownDialog;

struct Seen {
  bool shot = false;
  bool saved = false;
  std::wstring title;
  std::vector<std::wstring> outside;
  std::vector<std::wstring> texts;
  ShownDialog layout;
};

PixelBox Box(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// A control's font, selected into its own device context for as long as
// this lives.
class ControlText {
 public:
  explicit ControlText(HWND control) : m_control(control), m_dc(::GetDC(control)) {
    auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    m_previous = ::SelectObject(m_dc, font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(DEFAULT_GUI_FONT));
    ::GetTextMetricsW(m_dc, &m_metrics);
  }
  ~ControlText() {
    ::SelectObject(m_dc, m_previous);
    ::ReleaseDC(m_control, m_dc);
  }
  ControlText(const ControlText&) = delete;
  ControlText& operator=(const ControlText&) = delete;

  int Width(const std::wstring& text) const {
    SIZE size{};
    ::GetTextExtentPoint32W(m_dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
  }
  const TEXTMETRICW& Metrics() const { return m_metrics; }

 private:
  HWND m_control;
  HDC m_dc;
  HGDIOBJ m_previous;
  TEXTMETRICW m_metrics{};
};

// The width a control needs for its text: a button's, check box's or radio
// button's own ideal size (indicator, caption and margins), the caption and
// an average character either side for a group box, the text's extent for
// a label of one line.
int NeededWidth(HWND control, ControlKind kind, int height) {
  const std::wstring text = WindowText(control);
  if (text.empty()) return 0;
  const ControlText measure(control);
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
    case ControlKind::CheckBox:
    case ControlKind::Radio: {
      SIZE ideal{};
      if (::SendMessageW(control, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal))) return ideal.cx;
      ADD_FAILURE() << "no ideal size of control " << ::GetDlgCtrlID(control);
      return 0;
    }
    case ControlKind::GroupBox:
      return measure.Width(text) + 2 * measure.Metrics().tmAveCharWidth;
    case ControlKind::Static:
      return height < 2 * measure.Metrics().tmHeight ? measure.Width(text) : 0;
    default:
      return 0;
  }
}

// The dialog as the dialog manager made it: each child window matched to its
// template control by id (in template order where ids repeat).
ShownDialog ReadLayout(HWND dialog, const DialogTemplate& t, const std::string& name) {
  ShownDialog shown;
  shown.name = name;
  RECT client{};
  ::GetClientRect(dialog, &client);
  shown.clientWidth = client.right;
  shown.clientHeight = client.bottom;
  std::vector<bool> taken(t.controls.size());
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const int id = static_cast<short>(::GetDlgCtrlID(child));
    std::size_t index = 0;
    while (index < t.controls.size() && (taken[index] || t.controls[index].id != id)) ++index;
    if (index == t.controls.size()) {
      ADD_FAILURE() << name << ": a window " << id << " not in the template";
      continue;
    }
    taken[index] = true;
    const ControlTemplate& c = t.controls[index];
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    ShownControl control;
    control.id = c.id;
    control.kind = c.kind;
    control.box = Box(r);
    if (c.kind == ControlKind::GroupBox) {
      // The etched frame is two pixels wide; its top line runs through the
      // middle of the caption, so the group's room starts below the caption.
      const ControlText measure(child);
      constexpr int kFrame = 2;
      control.inner = {r.left + kFrame, r.top + measure.Metrics().tmHeight, r.right - kFrame, r.bottom - kFrame};
    }
    control.neededWidth = NeededWidth(child, c.kind, r.bottom - r.top);
    shown.controls.push_back(control);
  }
  EXPECT_EQ(shown.controls.size(), t.controls.size()) << name;
  return shown;
}

// Opens one of the program's dialogs as it is, waits until it shows, takes
// its picture and what it shows, and cancels it.
template <class Base>
class Shooter : public Base {
 public:
  Shooter(IUiHost& host, std::wstring file, Seen& seen) : Base(host), m_file(std::move(file)), m_seen(seen) {}

  bool OnInitDialog() override {
    const bool focus = Base::OnInitDialog();
    this->PostMessageAfter(300ms, kShot);
    this->PostMessageAfter(20s, kGuard);
    return focus;
  }
  void OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
    if (message == kGuard) {
      ADD_FAILURE() << "the window never showed";
      this->EndDialog(IDCANCEL);
      return;
    }
    if (message != kShot) {
      Base::OnWindowMessage(message, wParam, lParam);
      return;
    }
    HWND window = TestWin32Host().WindowOf(*this)->Handle();
    if (!::IsWindowVisible(window)) {  // shown once the dialog manager's queue is empty
      this->PostMessageAfter(50ms, kShot);
      return;
    }
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    m_seen.shot = true;
    m_seen.title = WindowText(window);
    m_seen.outside = ControlsOutsideClient(window);
    m_seen.texts = ChildTexts(window);
    m_seen.layout = ReadLayout(window, this->Template(), std::string(m_file.begin(), m_file.end()));
    m_seen.saved = SaveWindowPng(window, ScreenshotPath(m_file));
    this->EndDialog(IDCANCEL);
  }

 private:
  std::wstring m_file;
  Seen& m_seen;
};

bool Shows(const Seen& seen, const wchar_t* text) {
  return std::find(seen.texts.begin(), seen.texts.end(), text) != seen.texts.end();
}

void ExpectShownWhole(const Seen& seen) {
  EXPECT_TRUE(seen.shot);
  EXPECT_TRUE(seen.saved);
  EXPECT_TRUE(seen.outside.empty()) << (seen.outside.empty() ? std::string() : std::string(seen.outside.front().begin(), seen.outside.front().end()));
}

// The main window reads the card (the current folder) as it opens: an empty one.
class Win32Windows : public testing::Test {
 protected:
  void SetUp() override {
    m_card = std::filesystem::temp_directory_path() / L"kr7314-win32-windows";
    std::filesystem::remove_all(m_card);
    std::filesystem::create_directories(m_card);
    m_before = std::filesystem::current_path();
    std::filesystem::current_path(m_card);
  }
  void TearDown() override {
    std::filesystem::current_path(m_before);
    TestWin32Host().UseTexts(Catalogue(0x0409));
  }
  std::filesystem::path m_card, m_before;
};

TEST_F(Win32Windows, MainWindow) {
  TestWin32Host().UseTexts(Catalogue(0x0409));
  Seen seen;
  Shooter<CHalvexDlg>(TestWin32Host(), L"win32_main_window.png", seen).DoModal();
  ExpectShownWhole(seen);
  EXPECT_TRUE(Shows(seen, TestWin32Host().Texts().GetMsg(6)));  // "Password"
}

TEST_F(Win32Windows, RegistrationForm) {
  TestWin32Host().UseTexts(Catalogue(0x0409));
  Seen seen;
  Shooter<CRegDialog>(TestWin32Host(), L"win32_registration.png", seen).DoModal();
  ExpectShownWhole(seen);
  EXPECT_EQ(seen.title, TestWin32Host().Texts().GetMsg(11));
}

TEST_F(Win32Windows, WiFiSettings) {
  TestWin32Host().UseTexts(Catalogue(0x0409));
  Seen seen;
  Shooter<CWiFiSettingsDlg>(TestWin32Host(), L"win32_wifi_settings.png", seen).DoModal();
  ExpectShownWhole(seen);
  EXPECT_EQ(seen.title, TestWin32Host().Texts().GetMsg(10));
}

// The main window of a batch run, ended by the test should it stay open.
class GuardedMainWindow : public CHalvexDlg {
 public:
  using CHalvexDlg::CHalvexDlg;
  bool OnInitDialog() override {
    PostMessageAfter(30s, kGuard);
    return CHalvexDlg::OnInitDialog();
  }
  void OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
    if (message != kGuard) return CHalvexDlg::OnWindowMessage(message, wParam, lParam);
    ADD_FAILURE() << "the window did not close by itself";
    EndDialog(IDCANCEL);
  }
};

// A batch run in a folder that does not look like a card: nobody answers the
// question, which closes as No after the timeout, and the window closes by
// itself with the run failed.
TEST_F(Win32Windows, ABatchRunsUnansweredCardQuestionClosesTheWindow) {
  TestWin32Host().UseTexts(Catalogue(0x0409));
  ::_putenv_s("KR7314_SERVICE_URL", "http://127.0.0.1:1");  // nothing may leave the machine
  TestWin32Host().SetMessageTimeout(1s);
  struct Untimed {
    ~Untimed() { TestWin32Host().SetMessageTimeout(std::nullopt); }
  } untimed;
  const DWORD gui = ::GetCurrentThreadId();
  std::vector<std::wstring> texts;
  std::thread user([&] {
    if (HWND box = WaitForThreadDialog(gui, L"kr7314", 10s)) texts = ChildTexts(box);
  });
  GuardedMainWindow dialog(TestWin32Host());
  dialog.m_autoStart = true;
  dialog.m_batch = true;
  const auto start = std::chrono::steady_clock::now();
  dialog.DoModal();
  const auto took = std::chrono::steady_clock::now() - start;
  user.join();
  const std::wstring question = L"Use " + std::filesystem::canonical(m_card).wstring() + L" as the unit's SD card?";
  EXPECT_NE(std::find(texts.begin(), texts.end(), question), texts.end());
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 20s);
  EXPECT_EQ(dialog.ExitStatus(), 1);
}

// Waits (bounded) until `done` holds; false on time-out.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::wstring ItemText(HWND dialog, int id) { return WindowText(::GetDlgItem(dialog, id)); }

// The MiB so far in a counter such as "file 1 of 1 · 0.5 of 1.0 MiB · ..."
// (the first figure after the first dot); -1 when there is none.
double ReceivedMiB(const std::wstring& counter) {
  const std::size_t dot = counter.find(L"\u00B7 ");
  if (dot == std::wstring::npos) return -1;
  const std::wstring rest = counter.substr(dot + 2);
  wchar_t* end = nullptr;
  const double value = std::wcstod(rest.c_str(), &end);
  return end == rest.c_str() ? -1 : value;
}

// A big file over a slow link, in the real window in both languages: the
// status names it while it comes in, the counter shows the bytes of the
// update and the bar is their share: at about half when half of them came.
// Then a run against no service: after its box the status says which address
// failed and why. Screenshots of both.
TEST_F(Win32Windows, TheWindowTellsWhatComesInAndWhyARunFailed) {
  using namespace MainWindowIds;
  const DWORD gui = ::GetCurrentThreadId();
  LocalHttpServer server;
  const std::string big(1 << 20, 'x');
  server.Post("/script/update.php",
              LocalHttpServer::Reply(testing_support::ListAnswer({{"big.bin", big}}), "application/octet-stream"));
  // 16 KiB every 100 ms: about six seconds for the file, so that at half of it
  // the question before closing is answered while the file still comes in
  // (under wine a box and its screenshot take a second or more).
  server.Post("/script/get.php", [slow = server.Trickle("BF" + big, 16 << 10, 100ms)](
                                     const LocalHttpServer::Request& req, httplib::Response& res) {
    req.body == "f=-1" ? res.set_content("OK", "text/plain") : slow(req, res);
  });
  server.Post("/script/logsetdir.php", LocalHttpServer::Reply("OK"));
  server.Post("/script/logupload.php", LocalHttpServer::Reply("OK"));
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  for (const bool japanese : {false, true}) {
    SCOPED_TRACE(japanese ? "Japanese" : "English");
    const std::wstring language = japanese ? L"ja" : L"en";
    TestWin32Host().UseTexts(Catalogue(japanese ? 0x0411 : 0x0409));
    testing_support::WriteFile(m_card / "logs" / "one.log", "1");  // taken before the file comes
    // The main window by its title: the boxes are dialogs of the same thread.
    const std::wstring title =
        text::Format(TestWin32Host().Texts().GetMsg(msg::kWindowTitle), {kModelName, kClientVersion});
    ::_putenv_s("KR7314_SERVICE_URL", server.BaseUrl().c_str());
    std::wstring status, counter;
    LRESULT firstPos = -1, barPos = -1, barLow = -1, barHigh = -1;
    std::vector<std::wstring> questionTexts;
    bool questionShot = false;
    std::thread user([&] {
      // A first window under a fresh wine can take its time.
      HWND window = WaitForThreadDialog(gui, title, 30s);
      if (!window) return;
      HWND bar = ::GetDlgItem(window, kProgress);
      const auto low = [&] { return ::SendMessageW(bar, PBM_GETRANGE, TRUE, 0); };
      const auto range = [&] { return ::SendMessageW(bar, PBM_GETRANGE, FALSE, 0) - low(); };
      const auto position = [&] { return ::SendMessageW(bar, PBM_GETPOS, 0, 0) - low(); };
      WaitFor([&] { return ReceivedMiB(ItemText(window, kCounter)) > 0; }, 10s);
      firstPos = ::SendMessageW(bar, PBM_GETPOS, 0, 0);
      EXPECT_TRUE(SaveWindowPng(window, ScreenshotPath(L"win32_main_window_download_" + language + L".png")));
      // About half of the bytes: the bar at about half.
      WaitFor([&] { return range() > 0 && position() * 100 >= range() * 45; }, 10s);
      status = ItemText(window, kStatus);
      counter = ItemText(window, kCounter);
      barPos = ::SendMessageW(bar, PBM_GETPOS, 0, 0);
      barLow = ::SendMessageW(bar, PBM_GETRANGE, TRUE, 0);
      barHigh = ::SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
      EXPECT_TRUE(SaveWindowPng(window, ScreenshotPath(L"win32_main_window_half_" + language + L".png")));
      ::PostMessageW(window, WM_CLOSE, 0, 0);  // closed while the file comes in
      // It asks first; Yes stops the run.
      HWND question = WaitForThreadDialog(gui, L"kr7314", 10s);
      if (!question) return;
      std::this_thread::sleep_for(300ms);
      questionTexts = ChildTexts(question);
      questionShot = SaveWindowPng(question, ScreenshotPath(L"win32_stop_question_" + language + L".png"));
      ::PostMessageW(question, WM_COMMAND, IDYES, 0);
    });
    GuardedMainWindow downloading(TestWin32Host());
    downloading.m_autoStart = true;
    downloading.DoModal();
    user.join();
    const std::wstring question = japanese ? L"アップデートを中止しますか？カードは一部しか更新されません。"
                                           : L"Stop the update? The card will be only partly updated.";
    EXPECT_NE(std::find(questionTexts.begin(), questionTexts.end(), question), questionTexts.end());
    EXPECT_TRUE(questionShot);
    EXPECT_EQ(downloading.ExitStatus(), 1);
    const std::wstring named = japanese ? L"ダウンロードソフト: big.bin" : L"Downloading file: big.bin";
    EXPECT_NE(status.find(named), std::wstring::npos) << testing::PrintToString(text::ToUtf8(status));
    const std::wstring logs = japanese ? L"1 個のログファイルをアップロードし、カードから削除しました"
                                       : L"1 log file uploaded and removed from the card";
    EXPECT_NE(status.find(logs), std::wstring::npos) << testing::PrintToString(text::ToUtf8(status));
    // "file 1 of 1 · 0.5 of 1.0 MiB · 312.5 KiB/s · 0:02 left"
    EXPECT_TRUE(counter.starts_with(japanese ? L"ファイル 1 / 1 \u00B7 " : L"file 1 of 1 \u00B7 ")) << text::ToUtf8(counter);
    EXPECT_NE(counter.find(japanese ? L" / 1.0 MiB \u00B7 " : L" of 1.0 MiB \u00B7 "), std::wstring::npos)
        << text::ToUtf8(counter);
    // The bar at the share of the bytes the counter shows, about half, and growing.
    ASSERT_GT(barHigh, barLow);
    const double share = static_cast<double>(barPos - barLow) / static_cast<double>(barHigh - barLow);
    EXPECT_GE(share, 0.45);
    EXPECT_LE(share, 0.6);
    EXPECT_NEAR(ReceivedMiB(counter), share, 0.06) << text::ToUtf8(counter);
    EXPECT_GT(barPos, firstPos);

    ::_putenv_s("KR7314_SERVICE_URL", "http://127.0.0.1:1");  // nothing listens there
    std::wstring failed;
    std::vector<std::wstring> boxTexts;
    bool boxShot = false;
    std::thread answering([&] {
      HWND box = WaitForThreadDialog(gui, L"kr7314", 30s);
      if (!box) return;
      std::this_thread::sleep_for(300ms);
      boxTexts = ChildTexts(box);
      boxShot = SaveWindowPng(box, ScreenshotPath(L"win32_failure_box_" + language + L".png"));
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      HWND window = WaitForThreadDialog(gui, title, 30s);
      if (!window) return;
      WaitFor([&] { return ItemText(window, kStatus).find(L"update.php (") != std::wstring::npos; }, 10s);
      std::this_thread::sleep_for(300ms);
      failed = ItemText(window, kStatus);
      EXPECT_TRUE(SaveWindowPng(window, ScreenshotPath(L"win32_main_window_failed_" + language + L".png")));
      ::PostMessageW(window, WM_CLOSE, 0, 0);
    });
    GuardedMainWindow failing(TestWin32Host());
    failing.m_autoStart = true;
    failing.DoModal();
    answering.join();
    const std::wstring address = japanese ? L"サービスのアドレス: http://127.0.0.1:1/script/update.php (接続できません)"
                                          : L"Service address: http://127.0.0.1:1/script/update.php (libcurl: no connection could be made)";
    EXPECT_NE(failed.find(address), std::wstring::npos) << text::ToUtf8(failed);
    // The box itself: its text, a blank line, what failed and what next.
    const std::wstring next = japanese ? L"ネットワークの接続を確認してください。http://127.0.0.1:1/script/update.php のサービスが応答しませんでした"
                                       : L"Check the network connection; the service at http://127.0.0.1:1/script/update.php did not answer";
    const std::wstring boxText = std::wstring(TestWin32Host().Texts().GetMsg(msg::kCannotConnect)) + L"\n\n" + address + L"\n" + next;
    EXPECT_NE(std::find(boxTexts.begin(), boxTexts.end(), boxText), boxTexts.end())
        << (boxTexts.empty() ? std::string() : text::ToUtf8(boxTexts.back()));
    EXPECT_TRUE(boxShot);
  }
}

// How a run ends in the real window, in both languages: a completed one with
// its summary and "You can now remove the card."; one whose second file failed
// after the first was replaced says the card is only partly updated.
TEST_F(Win32Windows, TheStatusEndsWithWhereTheCardStands) {
  using namespace MainWindowIds;
  const DWORD gui = ::GetCurrentThreadId();
  LocalHttpServer server;
  const std::vector<testing_support::ListEntry> entries{{"a.bin", "alpha"}, {"b.bin", "beta"}};
  server.Post("/script/update.php",
              LocalHttpServer::Reply(testing_support::ListAnswer(entries), "application/octet-stream"));
  server.Post("/script/logsetdir.php", LocalHttpServer::Reply("OK"));
  server.Post("/script/logupload.php", LocalHttpServer::Reply("OK"));
  ASSERT_TRUE(SaveCredentials(L"123456789", L"pw"));
  ::_putenv_s("KR7314_SERVICE_URL", server.BaseUrl().c_str());
  for (const bool japanese : {false, true}) {
    SCOPED_TRACE(japanese ? "Japanese" : "English");
    const std::wstring language = japanese ? L"ja" : L"en";
    TestWin32Host().UseTexts(Catalogue(japanese ? 0x0411 : 0x0409));
    const std::wstring title =
        text::Format(TestWin32Host().Texts().GetMsg(msg::kWindowTitle), {kModelName, kClientVersion});
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(fails ? "the second file fails" : "completed");
      for (const char* name : {"a.bin", "b.bin", "ver.dat"}) std::filesystem::remove(m_card / name);
      testing_support::WriteFile(m_card / "logs" / "one.log", "1");
      const auto files = testing_support::FileAnswers(entries);
      server.Post("/script/get.php", [files, fails](const LocalHttpServer::Request& req, httplib::Response& res) {
        if (fails && req.body == "f=1") return res.set_content("<html>gone</html>", "text/html");
        files(req, res);
      });
      const std::wstring partly =
          japanese ? L"カードは一部しか更新されていません。カードを本体に戻す前に、もう一度アップデートを実行してください。"
                   : L"The card is only partly updated. Run the update again before you put the card back into the unit.";
      const std::wstring removable = japanese ? L"カードを取り出してかまいません。" : L"You can now remove the card.";
      const std::wstring last = fails ? partly : removable;
      std::wstring status;
      std::thread user([&] {
        HWND window = WaitForThreadDialog(gui, title, 30s);
        if (!window) return;
        // The run's boxes are answered as they come, until the status ends.
        WaitFor([&] {
          if (HWND box = WaitForThreadDialog(gui, L"kr7314", 100ms)) ::PostMessageW(box, WM_COMMAND, IDOK, 0);
          return ItemText(window, kStatus).find(last) != std::wstring::npos;
        }, 20s);
        std::this_thread::sleep_for(300ms);
        status = ItemText(window, kStatus);
        EXPECT_TRUE(SaveWindowPng(window, ScreenshotPath((fails ? L"win32_main_window_partly_updated_"
                                                                : L"win32_main_window_summary_") + language + L".png")));
        ::PostMessageW(window, WM_CLOSE, 0, 0);
      });
      GuardedMainWindow dialog(TestWin32Host());
      dialog.m_autoStart = true;
      dialog.DoModal();
      user.join();
      const std::wstring summary = japanese ? (fails ? L"1 個のファイル (5 B) を " : L"2 個のファイル (9 B) を ")
                                            : (fails ? L"Downloaded 1 files, 5 B in " : L"Downloaded 2 files, 9 B in ");
      EXPECT_NE(status.find(summary), std::wstring::npos) << text::ToUtf8(status);
      EXPECT_TRUE(status.ends_with(last + L"\r\n")) << text::ToUtf8(status);
      EXPECT_EQ(status.find(fails ? removable : partly), std::wstring::npos) << text::ToUtf8(status);
    }
  }
}

// Started where no card can be (the system drive's root) with "e": after the refusal the
// shell's folder chooser opens, owned by the window. Cancelled, nothing
// starts; the card chosen in it after the next click becomes the working
// folder and its update runs (against no service: it fails, and says so).
TEST_F(Win32Windows, WhereNoCardCanBeTheCardIsChosenInTheFolderChooser) {
  TestWin32Host().UseTexts(Catalogue(0x0409));
  ::_putenv_s("KR7314_SERVICE_URL", "http://127.0.0.1:1");  // nothing may leave the machine
  { std::ofstream(m_card / L"ver.dat", std::ios::binary); }
  std::filesystem::current_path(m_card.root_path());
  const DWORD gui = ::GetCurrentThreadId();
  const std::wstring windowTitle = L"KR7314 software update (v306)";
  const std::wstring chooserTitle = L"Choose the unit's SD card";
  std::vector<std::wstring> refusals;
  int choosers = 0;
  bool ownedByTheWindow = true, runFailedVisibly = false;
  std::thread user([&] {
    HWND main = nullptr;
    for (int round = 0; round < 2; ++round) {
      if (round == 1) {
        if (!(main = WaitForThreadDialog(gui, windowTitle, 10s))) return;
        ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(MainWindowIds::kUpdate, BN_CLICKED), 0);
      }
      HWND box = WaitForThreadDialog(gui, L"kr7314", 10s);
      if (!box) return;
      const auto texts = ChildTexts(box);
      refusals.push_back(texts.empty() ? L"" : texts.back());
      for (const auto& t : texts)
        if (t.find(L"the drive Windows runs from") != std::wstring::npos) refusals.back() = t;
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      HWND chooser = WaitForThreadDialog(gui, chooserTitle, 10s);
      if (!chooser) return;
      ++choosers;
      if (main && ::GetWindow(chooser, GW_OWNER) != main) ownedByTheWindow = false;
      std::this_thread::sleep_for(300ms);
      if (round == 0) {
        ::PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0);
        continue;
      }
      TypeIntoNameBox(chooser, m_card.wstring());
    }
    // The run's boxes are answered until the update button is back, then the window is closed.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (HWND box = FindThreadDialog(gui, L"kr7314")) {
        runFailedVisibly = true;
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      } else if (runFailedVisibly && ::IsWindowEnabled(::GetDlgItem(main, MainWindowIds::kUpdate))) {
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
    ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(MainWindowIds::kExit, BN_CLICKED), 0);
  });
  GuardedMainWindow dialog(TestWin32Host());
  dialog.m_autoStart = true;
  dialog.DoModal();
  user.join();
  EXPECT_EQ(choosers, 2);
  EXPECT_TRUE(ownedByTheWindow);
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_NE(refusals[0].find(L"the drive Windows runs from"), std::wstring::npos);
  EXPECT_TRUE(runFailedVisibly);
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), m_card));
}

// `kr7314 --wifi` on the Windows host: the WiFi settings dialog alone, with the
// card's serial number in its defaults, shown (a screenshot) and saved by a
// click on Save.
TEST_F(Win32Windows, WiFiOptionShowsTheDialogForTheCardAndSavesIt) {
  TestWin32Host().UseTexts(Catalogue(0x0409));
  ASSERT_TRUE(SaveCredentials(L"12345", L"pw"));
  std::filesystem::create_directory(m_card / L"wifi");
  const DWORD gui = ::GetCurrentThreadId();
  std::wstring shownName;
  bool shot = false;
  std::thread user([&] {
    HWND dialog = WaitForThreadDialog(gui, L"WiFi settings", 10s);
    if (!dialog) return;
    std::this_thread::sleep_for(300ms);
    shownName = ItemText(dialog, WiFiDlgIds::kName);
    ::SetForegroundWindow(dialog);
    shot = SaveWindowPng(dialog, ScreenshotPath(L"win32_wifi_option.png"));
    ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    // Ends the dialog should Save have left it open.
    if (!WaitFor([dialog] { return !::IsWindowVisible(dialog); }, 10s)) ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  const int status = EditCardWiFiSettingsInWindow(TestWin32Host(), true);
  user.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shownName, L"ORV-X-12345");
  EXPECT_TRUE(shot);
  std::error_code ec;
  EXPECT_EQ(std::filesystem::file_size(m_card / L"wifi" / L"wifisettings.dat", ec), 284u);
}

// The policy's language follows the user's interface language, which wine
// takes from the environment (LANG): the suite runs this once in English and
// once under a Japanese locale.
TEST_F(Win32Windows, PolicyInTheUsersLanguage) {
  const bool japanese = QueryUserUiLanguage() == 0x0411;
  TestWin32Host().UseTexts(Catalogue(japanese ? 0x0411 : 0x0409));
  Seen seen;
  Shooter<CAgreeDialog>(TestWin32Host(), japanese ? L"win32_policy_ja.png" : L"win32_policy_en.png", seen).DoModal();
  ExpectShownWhole(seen);
  EXPECT_EQ(seen.title, TestWin32Host().Texts().GetMsg(69));
}

// Every dialog laid out by the rules in the user's interface language; the
// suite runs these once more under a Japanese locale, where wine also picks
// the Japanese dialog font.
class Win32DialogLayout : public Win32Windows {
 protected:
  void SetUp() override {
    Win32Windows::SetUp();
    m_japanese = QueryUserUiLanguage() == 0x0411;
    TestWin32Host().UseTexts(Catalogue(m_japanese ? 0x0411 : 0x0409));
  }
  std::wstring Shot(const std::wstring& dialog) const {
    return L"layout_win32_" + dialog + (m_japanese ? L"_ja.png" : L"_en.png");
  }
  template <class Dialog>
  void Check(const std::wstring& name) {
    Seen seen;
    Shooter<Dialog>(TestWin32Host(), Shot(name), seen).DoModal();
    ExpectShownWhole(seen);
    const auto faults = LayoutFaults(seen.layout);
    EXPECT_TRUE(faults.empty()) << testing_support::Describe(faults);
  }
  bool m_japanese = false;
};

TEST_F(Win32DialogLayout, MainWindow) { Check<CHalvexDlg>(L"main_window"); }
TEST_F(Win32DialogLayout, RegistrationForm) { Check<CRegDialog>(L"registration"); }
TEST_F(Win32DialogLayout, PrivacyPolicy) { Check<CAgreeDialog>(L"policy"); }
TEST_F(Win32DialogLayout, WiFiSettings) { Check<CWiFiSettingsDlg>(L"wifi_settings"); }

// The proxy's question as it comes again after a refusal: its longest title.
class ProxyQuestionAgain : public CProxyCredentialsDlg {
 public:
  explicit ProxyQuestionAgain(IUiHost& host)
      : CProxyCredentialsDlg(host, L"http://proxy.example:3128", L"workshop", 2, kProxyCredentialTries) {}
};
TEST_F(Win32DialogLayout, ProxyCredentials) { Check<ProxyQuestionAgain>(L"proxy_credentials"); }

}  // namespace

}  // namespace kr7314
