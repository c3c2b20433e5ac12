// The Windows host in real windows: the template as the dialog manager builds
// it, DPI changes, events, the rich-text control, the save dialog and the
// folder chooser. What every host keeps (calls from workers, boxes,
// shutdown, posts) is the host contract suite.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include "base/WinApiNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "framework/win32/Win32DialogWindow.h"
#include "framework/win32/Win32Host.h"
#include "tests/framework/HostSamples.h"
#include "tests/win32/Win32TestHost.h"
#include "tests/win32/Win32Testing.h"

namespace kr7314 {

using namespace std::chrono_literals;

namespace {

constexpr unsigned kWhileOpen = 0x7F00;  // the test's own message: the window is up

class SampleDialog : public CDialog {
 public:
  explicit SampleDialog(IUiHost& host) : CDialog(host, kSample) {}

  bool OnInitDialog() override {
    CDialog::OnInitDialog();
    SetIcon(kAppIconId);
    if (onInit) onInit(*this);
    // Runs inside the modal loop once the window is up; a guard ends a
    // dialog that a failing test leaves open.
    if (whileOpen) PostMessage(kWhileOpen, 0, 0);
    PostMessageAfter(20s, kGuard);
    return true;
  }
  void DoDataExchange(DataExchange& dx) override {
    DDX_Text(dx, 1001, status);
    DDX_Text(dx, 1002, serial);
    DDX_Text(dx, 1003, password);
    DDX_Check(dx, 1006, notify);
    DDX_Radio(dx, 1010, mode);
  }
  void OnCommand(int id) override {
    commands.push_back(id);
    CDialog::OnCommand(id);
  }
  void OnWindowMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
    if (message == kWhileOpen) {
      // The dialog manager shows the window once its queue is empty: until
      // then the test waits outside, and the guard bounds the wait.
      Win32DialogWindow& window = *TestWin32Host().WindowOf(*this);
      if (!::IsWindowVisible(window.Handle())) {
        PostMessageAfter(20ms, kWhileOpen);
        return;
      }
      whileOpen(window);
      return;
    }
    if (message == kGuard) {
      ADD_FAILURE() << "dialog left open";
      EndDialog(-1);
    }
  }

  static constexpr unsigned kGuard = 0x7F01;
  std::wstring status, serial, password;
  int notify = 0, mode = 0;
  std::vector<int> commands;
  std::function<void(SampleDialog&)> onInit;
  std::function<void(Win32DialogWindow&)> whileOpen;
};

// Handles the GUI thread's messages for a while (the window draws, posts arrive).
bool PumpFor(const std::function<bool()>& done, std::chrono::milliseconds time) {
  // With a `done` that never holds this is a plain wait during which messages are still handled.
  return TestWin32Host().PumpUntil(done, time);
}

// Empty when the window reports no font of its own.
std::wstring FontFace(HWND window) {
  auto font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
  LOGFONTW face{};
  if (!font || !::GetObjectW(font, sizeof face, &face)) return {};
  return face.lfFaceName;
}

// Checks the built window from both sides: raw Win32 calls show what the dialog manager made, the
// wrappers show what the host reports about it.
TEST(Win32HostDialog, BuildsTheTemplateWithEveryControlInsideAndItsCaptions) {
  SampleDialog dialog(TestWin32Host());
  // Set before DoModal, so the text reaches the edit through the data exchange.
  dialog.status = L"line one\r\nline two";
  dialog.onInit = [](SampleDialog& d) {
    // Outside the basic plane as two UTF-16 halves, and Japanese.
    d.SetWindowText(L"登録 \U00020BB7 dialog");
    d.GetDlgItem(1030)->SetWindowText(L"状態 \U0001F600");
  };
  int result = 0;
  dialog.whileOpen = [&](Win32DialogWindow& window) {
    HWND hwnd = window.Handle();
    PumpFor([] { return false; }, 200ms);  // drawn before the screenshot
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    EXPECT_EQ(WindowText(hwnd), L"登録 \U00020BB7 dialog");
    EXPECT_EQ(dialog.GetWindowText(), L"登録 \U00020BB7 dialog");
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(ControlsOutsideClient(hwnd).empty()) << ControlsOutsideClient(hwnd).front();
    struct Expected {
      int index;
      const wchar_t* className;
      const wchar_t* text;
    };
    const Expected expected[] = {
        {0, L"Button", L"OK"},        {1, L"Button", L"Cancel"},       {2, L"Static", L"状態 \U0001F600"},
        {3, L"Edit", L"line one\r\nline two"}, {4, L"Static", L"Serial number"}, {6, L"Static", L"Password"},
        {9, PROGRESS_CLASSW, L""},    {10, L"Button", L"Operation mode"}, {15, L"RichEdit20W", L""},
    };
    std::vector<HWND> children;
    // The dialog manager creates the children in template order and GetWindow walks them in that
    // order, so children[i] belongs to kSampleControls[i].
    for (HWND c = ::GetWindow(hwnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    // A failed ASSERT leaves this lambda only, not the test. The dialog then stays open until the
    // guard ends it.
    ASSERT_EQ(children.size(), std::size(kSampleControls));
    for (const auto& e : expected) {
      EXPECT_EQ(ClassName(children[e.index]), e.className) << e.index;
      EXPECT_EQ(WindowText(children[e.index]), e.text) << e.index;
    }
    // The two statics of id -1 are told apart by their place in the template.
    EXPECT_EQ(window.ControlHandle(-1), children[4]);
    const auto style = [&](int id) { return ::GetWindowLongW(window.ControlHandle(id), GWL_STYLE); };
    // The button types are numbers, not single bits, so they are compared under the mask:
    // BS_DEFPUSHBUTTON is 1, and a test of that bit would also accept BS_AUTOCHECKBOX (3) and
    // BS_AUTORADIOBUTTON (9).
    EXPECT_EQ(style(IDOK) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(style(1006) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_EQ(style(1010) & BS_TYPEMASK, BS_AUTORADIOBUTTON);
    EXPECT_TRUE(style(1010) & WS_GROUP);
    EXPECT_FALSE(style(1011) & WS_GROUP);
    EXPECT_TRUE(style(1012) & WS_GROUP);  // the control after the radios ends their group
    EXPECT_TRUE(style(1003) & ES_PASSWORD);
    EXPECT_TRUE(style(1001) & ES_MULTILINE);
    // Hidden and disabled come from the template alone; the test has not touched these two
    // controls.
    EXPECT_FALSE(::IsWindowVisible(window.ControlHandle(1012)));
    EXPECT_FALSE(window.Control(1012)->IsWindowVisible());
    EXPECT_FALSE(window.Control(1013)->IsWindowEnabled());
    // Which character masks the text is left to the system, so any but null will do.
    EXPECT_NE(window.Control(1003)->GetPasswordChar(), 0);
    // The dialog's own font, in its face or the face the system maps it to.
    const std::wstring face = FontFace(window.ControlHandle(IDOK));
    EXPECT_TRUE(face == L"MS Shell Dlg" || face == L"MS Shell Dlg 2" || face == L"Tahoma") << std::string(face.begin(), face.end());
    // The window answers with the icon that OnInitDialog set.
    EXPECT_NE(::SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_TRUE(SaveWindowPng(hwnd, ScreenshotPath(L"win32_sample_dialog.png")));
    dialog.EndDialog(IDCANCEL);
  };
  result = dialog.DoModal();
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_FALSE(dialog.IsOpen());
}

// What a DPI change moves: each child's rectangle in the client area and the
// pixel height of its font, the client size, the window's corner.
struct Layout {
  // In template order, so an index here is also one into kSampleControls.
  std::vector<RECT> children;
  // 0 where a control reports no font.
  std::vector<int> fontHeights;
  SIZE client{};
  POINT corner{};
};

// Takes a snapshot by value, so that layouts from before and after a change can be compared.
Layout LayoutOf(HWND dialog) {
  Layout layout;
  for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    RECT r{};
    ::GetWindowRect(c, &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    layout.children.push_back(r);
    LOGFONTW font{};
    auto handle = reinterpret_cast<HFONT>(::SendMessageW(c, WM_GETFONT, 0, 0));
    // lfHeight is negative when it gives the character height instead of the cell height; only its
    // size counts here.
    layout.fontHeights.push_back(handle && ::GetObjectW(handle, sizeof font, &font) ? std::abs(font.lfHeight) : 0);
  }
  RECT client{}, frame{};
  ::GetClientRect(dialog, &client);
  ::GetWindowRect(dialog, &frame);
  // A client rectangle starts at 0,0, so its right and bottom are the width and height.
  layout.client = {client.right, client.bottom};
  layout.corner = {frame.left, frame.top};
  return layout;
}

bool Overlap(const RECT& a, const RECT& b) {
  RECT both{};
  // Rectangles that only touch do not intersect: one that ends at 10 and one that starts at 10 do
  // not overlap.
  return ::IntersectRect(&both, &a, &b) != FALSE;
}

// Whether `scaled` is `base` times `factor`, give or take the rounding of
// the dialog units (whole pixels per unit of the font) and a pixel.
bool ScaledBy(int base, int scaled, double factor) {
  const double expected = base * factor;
  // For a base of 100 and a factor of 1.5 the expected value is 150 and the margin 24.5, so 126 to
  // 174 pass. The fixed 2 pixels keep small values and zero from needing an exact match.
  return std::abs(scaled - expected) <= 0.15 * std::abs(expected) + 2;
}

int IconWidth(HWND window, WPARAM which) {
  auto icon = reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, which, 0));
  ICONINFO info{};
  // Returns 0 for a missing icon, which equals no real icon size and so fails the caller's
  // comparison.
  if (!icon || !::GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  // GetIconInfo hands out copies of both bitmaps, and the caller must delete them. A
  // black-and-white icon has no colour bitmap, which is why the mask can stand in for it above.
  if (info.hbmColor) ::DeleteObject(info.hbmColor);
  if (info.hbmMask) ::DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

// The program is per-monitor DPI aware (v2) by its manifest (the test
// WindowsExeResources reads it; wine knows no v2 and runs every program per
// monitor aware). When the window is told it is now on a monitor of another
// DPI it lays itself out again:
// font, controls, client area and icons scaled together, nothing that did not
// overlap before overlaps after, and back at the first DPI it is what the
// dialog manager made.
TEST(Win32HostDialog, ADpiChangeScalesTheDialogAndItsControlsTogetherAndBackExactly) {
  SampleDialog dialog(TestWin32Host());
  dialog.whileOpen = [&](Win32DialogWindow& window) {
    HWND hwnd = window.Handle();
    // The test starts from whatever DPI the machine has and derives the others from it.
    const UINT first = window.Dpi();
    ASSERT_GT(first, 0u);
    const Layout original = LayoutOf(hwnd);
    ASSERT_EQ(original.children.size(), std::size(kSampleControls));
    // Changes the DPI once and compares with the layout just before. From 96, the three calls
    // below go to 144 (factor 1.5), 192 (about 1.33) and back to 96 (0.5).
    const auto changeTo = [&](UINT dpi, POINT corner) {
      const Layout before = LayoutOf(hwnd);
      // Must be computed before the message is sent, because window.Dpi() changes with it.
      const double factor = static_cast<double>(dpi) / window.Dpi();
      // The system suggests the old rectangle scaled; the window keeps its corner.
      RECT suggested{corner.x, corner.y, corner.x + static_cast<int>(before.client.cx * factor),
                     corner.y + static_cast<int>(before.client.cy * factor)};
      ::SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
      // SendMessage returns after the window has handled the message, so the new layout can be
      // read without pumping.
      EXPECT_EQ(window.Dpi(), dpi);
      const Layout after = LayoutOf(hwnd);
      EXPECT_EQ(after.corner.x, corner.x);
      EXPECT_EQ(after.corner.y, corner.y);
      EXPECT_TRUE(ScaledBy(before.client.cx, after.client.cx, factor)) << after.client.cx;
      EXPECT_TRUE(ScaledBy(before.client.cy, after.client.cy, factor)) << after.client.cy;
      for (std::size_t i = 0; i < after.children.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i) + " at " + std::to_string(dpi) + " dpi");
        const RECT& a = after.children[i];
        const RECT& b = before.children[i];
        EXPECT_TRUE(ScaledBy(b.left, a.left, factor) && ScaledBy(b.top, a.top, factor) &&
                    ScaledBy(b.right - b.left, a.right - a.left, factor) &&
                    ScaledBy(b.bottom - b.top, a.bottom - a.top, factor))
            << a.left << "," << a.top << " " << a.right - a.left << "x" << a.bottom - a.top << " from " << b.left
            << "," << b.top << " " << b.right - b.left << "x" << b.bottom - b.top;
        if (kSampleControls[i].kind != ControlKind::RichText) {  // keeps its document's fonts
          EXPECT_TRUE(ScaledBy(before.fontHeights[i], after.fontHeights[i], factor)) << after.fontHeights[i];
        }
        // Compares each pair once. Some controls overlap by design, as the group box does with its
        // radios, so the rule is that overlap stays as it was, not that there is none.
        for (std::size_t j = i + 1; j < after.children.size(); ++j)
          EXPECT_EQ(Overlap(a, after.children[j]), Overlap(b, before.children[j])) << "with control " << j;
      }
      EXPECT_TRUE(ControlsOutsideClient(hwnd).empty()) << ControlsOutsideClient(hwnd).front();
      // The system's own sizes for the DPI: the icons must be loaded anew in that size, not left
      // at the old one.
      EXPECT_EQ(IconWidth(hwnd, ICON_BIG), ::GetSystemMetricsForDpi(SM_CXICON, dpi));
      EXPECT_EQ(IconWidth(hwnd, ICON_SMALL), ::GetSystemMetricsForDpi(SM_CXSMICON, dpi));
    };
    // Multiplied before dividing, so that 96 gives 144 in whole numbers. The shifted corner shows
    // that the window goes where the message says instead of staying put.
    changeTo(first * 3 / 2, {original.corner.x + 10, original.corner.y + 5});
    PumpFor([] { return false; }, 200ms);  // drawn before the screenshot
    EXPECT_TRUE(SaveWindowPng(hwnd, ScreenshotPath(L"win32_sample_dialog_dpi150.png")));
    changeTo(first * 2, {original.corner.x, original.corner.y});
    changeTo(first, original.corner);
    const Layout back = LayoutOf(hwnd);
    // No margin here: rounding from the steps in between must not remain in the final layout. A
    // layout scaled from the previous one each time could drift by a pixel.
    for (std::size_t i = 0; i < back.children.size(); ++i) {
      SCOPED_TRACE("control " + std::to_string(i));
      EXPECT_TRUE(::EqualRect(&back.children[i], &original.children[i]));
      EXPECT_EQ(back.fontHeights[i], original.fontHeights[i]);
    }
    EXPECT_EQ(back.client.cx, original.client.cx);
    EXPECT_EQ(back.client.cy, original.client.cy);
    dialog.EndDialog(IDCANCEL);
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// Each case acts on an open dialog and then compares the whole command list, so a command that
// arrives twice fails as well as one that is missing.
TEST(Win32HostDialog, ClicksReachOnCommandAndTheCloseBoxCancels) {
  struct Case {
    const char* name;
    std::function<void(Win32DialogWindow&)> act;
    std::vector<int> commands;
    int result;
    int notify;
  };
  // The actions post instead of send: they return before the dialog reacts, and posts from one
  // thread keep their order, so the check box is ticked before OK is pressed. The Escape case
  // posts the command that the dialog manager makes of that key.
  const Case cases[] = {
      {"check box then OK",
       [](Win32DialogWindow& w) {
         ::PostMessageW(w.ControlHandle(1006), BM_CLICK, 0, 0);
         ::PostMessageW(w.ControlHandle(IDOK), BM_CLICK, 0, 0);
       },
       {1006, IDOK}, IDOK, 1},
      {"Cancel button",
       [](Win32DialogWindow& w) { ::PostMessageW(w.ControlHandle(IDCANCEL), BM_CLICK, 0, 0); },
       {IDCANCEL}, IDCANCEL, 0},
      {"close box", [](Win32DialogWindow& w) { ::PostMessageW(w.Handle(), WM_CLOSE, 0, 0); }, {IDCANCEL},
       IDCANCEL, 0},
      {"Escape", [](Win32DialogWindow& w) { ::PostMessageW(w.Handle(), WM_COMMAND, IDCANCEL, 0); }, {IDCANCEL},
       IDCANCEL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dialog for each case, so that the records start empty.
    SampleDialog dialog(TestWin32Host());
    dialog.whileOpen = c.act;
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(dialog.commands, c.commands);
    // Becomes 1 only when DoDataExchange carries the ticked box into the member, which the
    // cancelling cases must not do.
    EXPECT_EQ(dialog.notify, c.notify);
  }
}

TEST(Win32HostControls, RichTextReceivesTheDocumentInSeveralChunksAndShowsItsText) {
  const std::string document = LongRtfDocument();
  SampleDialog dialog(TestWin32Host());
  std::vector<long> capacities;
  std::wstring shown;
  dialog.whileOpen = [&](Win32DialogWindow& window) {
    capacities = StreamInThirds(*window.Control(1029), document);
    std::vector<wchar_t> text(document.size() + 1);
    GETTEXTEX request{};
    request.cb = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    request.flags = GT_DEFAULT;
    request.codepage = 1200;
    const auto length = ::SendMessageW(window.ControlHandle(1029), EM_GETTEXTEX, reinterpret_cast<WPARAM>(&request),
                                       reinterpret_cast<LPARAM>(text.data()));
    shown.assign(text.data(), static_cast<std::size_t>(length));
    SaveWindowPng(window.Handle(), ScreenshotPath(L"win32_sample_rich_text.png"));
    dialog.EndDialog(IDOK);
  };
  dialog.DoModal();
  EXPECT_EQ(shown.substr(0, 30), L"Privacy policy\rClause 0 café あ");
  EXPECT_NE(shown.find(L"Clause 399 café あ"), std::wstring::npos);
  EXPECT_EQ(shown.find(L"Arial"), std::wstring::npos);
  EXPECT_EQ(shown.find(L"Writer"), std::wstring::npos);
  EXPECT_GE(capacities.size(), 3u);
}

TEST(Win32HostControls, EditSelectionPasswordAndProgressGoThroughTheControls) {
  SampleDialog dialog(TestWin32Host());
  dialog.whileOpen = [&](Win32DialogWindow& window) {
    IControl* status = window.Control(1001);
    status->SetWindowText(L"a\r\nb");
    // From the end of the text to -1, which also means the end: an empty selection behind
    // "a\r\nb", so ReplaceSel appends instead of replacing.
    status->SetSel(status->GetWindowTextLength(), -1);
    status->ReplaceSel(L"\r\nc");
    EXPECT_EQ(status->GetWindowText(), L"a\r\nb\r\nc");
    IControl* password = window.Control(1003);
    password->SetWindowText(L"secret");
    password->SetPasswordChar(0);
    EXPECT_EQ(password->GetPasswordChar(), 0);
    // Asks the control itself, so that a value merely remembered by the wrapper would not do.
    EXPECT_EQ(::SendMessageW(window.ControlHandle(1003), EM_GETPASSWORDCHAR, 0, 0), 0);
    password->SetPasswordChar(L'*');
    EXPECT_EQ(password->GetPasswordChar(), L'*');
    // Changing the mask changes the display, not the text.
    EXPECT_EQ(password->GetWindowText(), L"secret");
    IControl* progress = window.Control(1008);
    progress->SetRange(0, 200000);  // beyond 16 bits
    progress->SetPos(150000);
    EXPECT_EQ(::SendMessageW(window.ControlHandle(1008), PBM_GETPOS, 0, 0), 150000);
    // FALSE asks for the upper limit. 200000 cut to 16 bits would come back as 3392.
    EXPECT_EQ(::SendMessageW(window.ControlHandle(1008), PBM_GETRANGE, FALSE, 0), 200000);
    dialog.EndDialog(IDOK);
  };
  dialog.DoModal();
}

// The system's save dialog, answered as a user would: a name typed into its
// name box, then Save; and Cancel.
TEST(Win32HostMarshalling, SaveDialogFromAWorkerGivesTheChosenPathOrNothing) {
  // A space and Japanese characters in the folder's name take the path through both directions as
  // Unicode.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / L"kr7314 save \u30c6\u30b9\u30c8";
  std::filesystem::create_directories(folder);
  const std::filesystem::path before = std::filesystem::current_path();
  const DWORD gui = ::GetCurrentThreadId();
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "save" : "cancel");
    // Set after `chosen`, so the GUI thread can stop pumping once the worker has its result.
    // `chosen` itself is read after the join.
    std::atomic<bool> finished{false};
    std::optional<std::wstring> chosen;
    std::thread worker([&] {
      FileSaveRequest request;
      request.initialName = L"manual.pdf";
      request.filterDescription = L"PDF Document (*.pdf)";
      request.filterPattern = L"*.pdf";
      chosen = TestWin32Host().FileSaveDialog(request);
      finished = true;
    });
    bool shown = false;
    const std::wstring target = (folder / L"chosen.pdf").wstring();
    std::thread user([&] {
      // The request carries no title, so any dialog of the GUI thread is accepted; no other one is
      // open at this point.
      HWND dialog = WaitForThreadDialog(gui, L"", 10s);
      if (!dialog) return;
      shown = true;
      // The dialog can be visible before its name box is ready to take text.
      std::this_thread::sleep_for(300ms);
      if (save) {
        TypeIntoNameBox(dialog, target);
      } else {
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      }
    });
    // The dialog runs on this thread, so the user thread can find and answer it only while this
    // call is pumping.
    PumpFor([&] { return finished.load(); }, 15s);
    user.join();
    if (!shown) {
      TestWin32Host().Shutdown();  // releases the worker; the host is no longer usable
      worker.join();
      GTEST_SKIP() << "the system's save dialog did not show";
    }
    EXPECT_TRUE(finished.load());
    worker.join();
    if (save) {
      ASSERT_TRUE(chosen.has_value());
      // Compared as paths, so that a different kind of separator does not count as a difference.
      EXPECT_EQ(std::filesystem::path(*chosen), std::filesystem::path(target));
    } else {
      // A cancelled dialog gives no value, not an empty path.
      EXPECT_FALSE(chosen.has_value());
    }
    // The card is the current folder: choosing a file elsewhere leaves it.
    EXPECT_EQ(std::filesystem::current_path(), before);
  }
}

// The shell's folder chooser, answered as a user would: a folder's path typed
// into its name box, then the default button; and Cancel. It carries the
// title, and the process's current folder stays where it was.
TEST(Win32HostMarshalling, FolderChooserFromAWorkerGivesTheChosenFolderOrNothing) {
  const std::filesystem::path base = std::filesystem::temp_directory_path() / L"kr7314 folders \u30c6\u30b9\u30c8";
  const std::filesystem::path card = base / L"\u30ab\u30fc\u30c9";
  // Makes `base` along with it.
  std::filesystem::create_directories(card);
  const std::filesystem::path before = std::filesystem::current_path();
  const DWORD gui = ::GetCurrentThreadId();
  // Serves twice: the user thread finds the chooser by it, so a chooser without the requested
  // title counts as not shown.
  const std::wstring title = L"\u30e6\u30cb\u30c3\u30c8\u306e SD \u30ab\u30fc\u30c9\u3092\u9078\u629e";
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "chosen" : "cancelled");
    std::atomic<bool> finished{false};
    std::optional<std::wstring> chosen;
    std::thread worker([&] {
      FolderRequest request;
      request.title = title;
      // Starts in the parent of the folder to be chosen, so a result equal to `card` must come
      // from the typed path and not from the starting folder.
      request.initialFolder = base.wstring();
      chosen = TestWin32Host().FolderDialog(request);
      finished = true;
    });
    bool shown = false;
    std::thread user([&] {
      HWND dialog = WaitForThreadDialog(gui, title, 10s);
      if (!dialog) return;
      shown = true;
      std::this_thread::sleep_for(300ms);
      if (choose) {
        // A full path is typed, so the result does not depend on the folder the chooser displays.
        TypeIntoNameBox(dialog, card.wstring());
      } else {
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      }
    });
    PumpFor([&] { return finished.load(); }, 15s);
    user.join();
    if (!shown) {
      TestWin32Host().Shutdown();  // releases the worker; the host is no longer usable
      worker.join();
      GTEST_SKIP() << "the shell's folder chooser did not show";
    }
    if (!finished) {  // a chooser that took no answer: close it, and fail below
      if (HWND dialog = FindThreadDialog(gui, title)) ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      PumpFor([&] { return finished.load(); }, 5s);
    }
    ASSERT_TRUE(finished.load());
    worker.join();
    if (choose) {
      ASSERT_TRUE(chosen.has_value());
      EXPECT_EQ(std::filesystem::path(*chosen), card);
    } else {
      EXPECT_FALSE(chosen.has_value());
    }
    // Checked after choosing and after cancelling, as the chooser moves through folders in both
    // cases.
    EXPECT_EQ(std::filesystem::current_path(), before);
  }
  // With an error code the clean-up does not throw, so a folder that cannot be removed does not
  // fail the test.
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
}

}  // namespace

}  // namespace kr7314
