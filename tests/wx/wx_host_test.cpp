// The wx host in real windows: layout, captions, data exchange, events,
// controls and the folder chooser. What every host keeps (calls from
// workers, boxes, shutdown, posts) is the host contract suite.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/iconbndl.h>
#include <wx/radiobut.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "framework/wx/WxDialogWindow.h"
#include "framework/wx/WxHost.h"
#include "framework/wx/WxRtf.h"
#include "framework/wx/WxTesting.h"
#include "tests/framework/HostSamples.h"
#include "tests/wx/WxTestHost.h"

namespace kr7314 {

using namespace std::chrono_literals;

namespace {

// The dialog the tests share. DoModal blocks, so a test puts its checks in whileOpen, which runs
// inside the modal loop and normally ends it with EndDialog; the test then reads the result and
// the recorded commands. onInit runs earlier, while the dialog is still initialising.
class SampleDialog : public CDialog {
 public:
  explicit SampleDialog(IUiHost& host) : CDialog(host, kSample) {}

  bool OnInitDialog() override {
    CDialog::OnInitDialog();
    SetIcon(128);
    // onInit comes after the base class's initialisation and the icon, so what it sets on the
    // controls is not overwritten by them.
    const bool defaultFocus = onInit ? onInit(*this) : true;
    if (whileOpen) {
      // Runs inside the modal loop, once the window is up; a guard ends a
      // dialog that a failing test leaves open.
      wxTheApp->CallAfter([this] {
        // The window is looked up when the queued call runs, not when it is queued, and the checks
        // are skipped if there is none.
        WxDialogWindow* window = TestWxHost().WindowOf(*this);
        if (window && whileOpen) whileOpen(*window);
      });
      guard.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // The failure is recorded first, then the dialog is ended with -1, so DoModal returns and
        // the rest of the suite can run.
        ADD_FAILURE() << "dialog left open";
        EndDialog(-1);
      });
      // Twenty seconds, once. The guard starts only with whileOpen set; a dialog without it has no
      // time limit.
      guard.StartOnce(20000);
    }
    return defaultFocus;
  }
  // One routine serves both directions: members to controls on loading, controls to members on
  // saving. The length check on serial follows its exchange, so that on saving it sees the value
  // just taken from the control.
  void DoDataExchange(DataExchange& dx) override {
    DDX_Text(dx, 1001, status);
    DDX_Text(dx, 1002, serial);
    DDV_MaxChars(dx, serial, 10);
    DDX_Text(dx, 1003, password);
    DDX_Check(dx, 1006, notify);
    // The radio group is named by its first button, and mode is the index within it: 0 is 1010, 1
    // is 1011.
    DDX_Radio(dx, 1010, mode);
  }
  // The state of check box 1006 is noted before the base class handles the command, because
  // handling IDOK or IDCANCEL can end the dialog.
  void OnCommand(int id) override {
    commands.push_back(id);
    checkAtCommand.push_back(GetDlgItem(1006)->GetCheck());
    CDialog::OnCommand(id);
  }

  std::wstring status, serial, password;
  int notify = 0, mode = 0;
  std::vector<int> commands;
  std::vector<int> checkAtCommand;
  std::function<bool(SampleDialog&)> onInit;  // false: OnInitDialog returns false
  std::function<void(WxDialogWindow&)> whileOpen;
  wxTimer guard;
};

// Lets the window draw and settle.
void Settle(std::chrono::milliseconds time = 150ms) {
  // The condition is never true, so the wait lasts its full time while events keep being handled.
  // A plain sleep would block the GUI thread and nothing would be drawn.
  TestWxHost().WaitPumping([] { return false; }, time);
}

std::string ScreenshotPath(const std::string& name) {
  // A directory that already exists is no error here, so each screenshot may ask for it.
  std::filesystem::create_directories(KR7314_SCREENSHOT_DIR);
  return std::string(KR7314_SCREENSHOT_DIR) + "/" + name;
}

// Every control that shows text has the room its text needs: nothing clipped.
void ExpectNothingClipped(WxDialogWindow& window) {
  // Buttons, check boxes and radio buttons are held to their minimum size both ways, edits to
  // their height only, and statics to the measured extent of their label. Other kinds are not
  // checked.
  for (const auto& c : kSampleControls) {
    wxWindow* w = window.Widget(c.id);
    // This ends only the helper on a missing widget; the calling test goes on with the failure
    // recorded.
    ASSERT_NE(w, nullptr);
    const wxSize size = w->GetSize();
    switch (c.kind) {
      case ControlKind::PushButton:
      case ControlKind::DefaultPushButton:
      case ControlKind::CheckBox:
      case ControlKind::Radio:
        EXPECT_GE(size.x, window.MinimumSize(c.id).x) << c.id;
        EXPECT_GE(size.y, window.MinimumSize(c.id).y) << c.id;
        break;
      case ControlKind::Edit:
      case ControlKind::PasswordEdit:
        EXPECT_GE(size.y, window.MinimumSize(c.id).y) << c.id;
        break;
      case ControlKind::Static:
        EXPECT_GE(size.x, w->GetTextExtent(w->GetLabel()).x) << c.id;
        EXPECT_GE(size.y, w->GetCharHeight()) << c.id;
        break;
      default:
        break;
    }
  }
}

// Walks the frame's children in their stored order, which wx uses for tabbing, and translates each
// one to its sample id. Children that are not sample controls are left out.
std::vector<int> KeyboardFocusOrder(WxDialogWindow& window) {
  std::vector<int> ids;
  for (wxWindow* child : window.Frame().GetChildren()) {
    if (!child->AcceptsFocusFromKeyboard()) continue;
    for (const auto& c : kSampleControls)
      if (window.Widget(c.id) == child) ids.push_back(c.id);
  }
  return ids;
}

TEST(WxHostDialog, BuildsTheTemplateAtScaledDialogUnitsInTabOrder) {
  SampleDialog dialog(TestWxHost());
  bool checked = false;
  // An ASSERT in this lambda leaves only the lambda. EndDialog is then not reached, and the guard
  // timer ends the dialog with -1, which the check on DoModal also reports.
  dialog.whileOpen = [&](WxDialogWindow& window) {
    Settle();
    EXPECT_EQ(window.Title(), L"Sample dialog");
    EXPECT_GE(window.ScaleX(), 1.0);
    EXPECT_GE(window.ScaleY(), 1.0);
    bool noIdSeen = false;
    for (const auto& c : kSampleControls) {
      // The exchange is evaluated only for an id of -1. The first one gets false and is checked;
      // later ones get true and are skipped, since the lookup would return the first control again
      // and its rectangle would not match.
      if (c.id == -1 && std::exchange(noIdSeen, true)) continue;  // an id of -1 finds the first
      IControl* control = window.Control(c.id);
      ASSERT_NE(control, nullptr) << c.id;
      EXPECT_EQ(control->Kind(), c.kind);
      wxWindow* w = window.Widget(c.id);
      // To wx, -1 means any id, and it gives such a widget an id of its own, so there is nothing
      // to compare.
      if (c.id != -1) {
        EXPECT_EQ(w->GetId(), c.id);
      }
      EXPECT_EQ(w->GetRect(), window.PixelRect(c.x, c.y, c.cx, c.cy)) << c.id;
    }
    // The dialog-unit grid is kept: proportions between controls hold.
    const wxRect ok = window.Widget(IDOK)->GetRect(), cancel = window.Widget(IDCANCEL)->GetRect();
    EXPECT_EQ(ok.y, cancel.y);
    EXPECT_EQ(ok.width, cancel.width);
    EXPECT_EQ(window.Frame().GetClientSize(), window.PixelRect(0, 0, 250, 190).GetSize());
    ExpectNothingClipped(window);
    EXPECT_EQ(window.Control(-1)->GetWindowText(), L"Serial number");
    // The list shows order, not what can take focus at the moment: 1012 is hidden and 1013
    // disabled, yet both are in it. Of the radio pair only 1010 is a stop.
    EXPECT_EQ(KeyboardFocusOrder(window), (std::vector<int>{IDOK, IDCANCEL, 1001, 1002, 1003, 1006, 1010, 1012, 1013, 1029}));
    EXPECT_FALSE(window.Control(1012)->IsWindowVisible());
    EXPECT_FALSE(window.Widget(1012)->IsShown());
    EXPECT_FALSE(window.Control(1013)->IsWindowEnabled());
    EXPECT_EQ(window.Frame().GetDefaultItem(), window.Widget(IDOK));
    ASSERT_NE(window.FocusedControl(), nullptr);
    EXPECT_EQ(window.FocusedControl()->Id(), IDOK);  // first enabled, visible tab stop
    EXPECT_EQ(window.Frame().GetIcons().GetIconCount(), 3u);
    EXPECT_TRUE(window.Frame().HasFlag(wxCLOSE_BOX));
    Settle(500ms);
    EXPECT_TRUE(SaveWindowScreenshot(window.Frame(), ScreenshotPath("sample_en.png")));
    checked = true;
    dialog.EndDialog(IDOK);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // Shows that whileOpen ran to its end and that the result did not come from a dialog closed
  // early.
  EXPECT_TRUE(checked);
  EXPECT_FALSE(dialog.IsOpen());
}

TEST(WxHostDialog, JapaneseCaptionsSetThroughTheFramework) {
  const std::wstring title = L"KR7314 ソフトウェア更新 (v306)";
  // The id -1 stands for the first control without an id, the one that reads "Serial number" in
  // the template.
  const std::vector<std::pair<int, std::wstring>> captions = {
      {IDOK, L"終了"}, {IDCANCEL, L"キャンセル"}, {1030, L"ステータス"}, {-1, L"シリアル番号"},
      {1032, L"パスワード"}, {1006, L"アップデート情報を受け取る"}, {1040, L"動作モード"},
      {1010, L"スタンドアロン"}, {1011, L"クライアント"}, {1013, L"ユーザー情報の変更"}};
  SampleDialog dialog(TestWxHost());
  dialog.status = L"更新を確認しています\r\n二行目";
  dialog.onInit = [&](SampleDialog& d) {
    d.SetWindowText(title);
    for (const auto& [id, text] : captions) d.GetDlgItem(id)->SetWindowText(text);
    return true;
  };
  dialog.whileOpen = [&](WxDialogWindow& window) {
    Settle();
    EXPECT_EQ(window.Title(), title);
    // The framework's getter could repeat a stored string, so the native title is read as well.
    // Both sides are compared as UTF-8 bytes.
    EXPECT_EQ(std::string(window.Frame().GetTitle().ToUTF8().data()),
              std::string(wxString(title.c_str()).ToUTF8().data()));
    for (const auto& [id, text] : captions) {
      EXPECT_EQ(window.Control(id)->GetWindowText(), text) << id;
      EXPECT_EQ(std::string(window.Widget(id)->GetLabel().ToUTF8().data()),
                std::string(wxString(text.c_str()).ToUTF8().data())) << id;
    }
    // The status text got here through the data exchange, and its CR LF must come back unchanged.
    EXPECT_EQ(window.Control(1001)->GetWindowText(), dialog.status);
    ExpectNothingClipped(window);
    Settle(500ms);
    EXPECT_TRUE(SaveWindowScreenshot(window.Frame(), ScreenshotPath("sample_ja.png")));
    dialog.EndDialog(IDCANCEL);
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// Checks loading against the native widgets, then edits those widgets directly and saves. Line
// ends are CR LF in the members and a bare LF in the wx control, so both conversions are covered.
TEST(WxHostDialog, DataExchangeBothWays) {
  SampleDialog dialog(TestWxHost());
  dialog.status = L"line one\r\nline two";
  dialog.serial = L"SN-0042";
  dialog.password = L"pässwörd";
  dialog.notify = 1;
  dialog.mode = 1;
  dialog.whileOpen = [&](WxDialogWindow& window) {
    // Members -> controls, as the user sees them.
    EXPECT_EQ(static_cast<wxTextCtrl*>(window.Widget(1001))->GetValue().ToStdWstring(), L"line one\nline two");
    EXPECT_EQ(static_cast<wxTextCtrl*>(window.Widget(1002))->GetValue().ToStdWstring(), L"SN-0042");
    EXPECT_EQ(static_cast<wxTextCtrl*>(window.Widget(1003))->GetValue().ToStdWstring(), L"pässwörd");
    EXPECT_TRUE(static_cast<wxCheckBox*>(window.Widget(1006))->GetValue());
    EXPECT_FALSE(static_cast<wxRadioButton*>(window.Widget(1010))->GetValue());
    EXPECT_TRUE(static_cast<wxRadioButton*>(window.Widget(1011))->GetValue());
    EXPECT_EQ(window.Control(1002)->GetLimitText(), 10);  // DDV_MaxChars on loading
    // "line one" and "line two" have 8 characters each, so 8 + 2 + 8 = 18, although the wx control
    // holds a single LF between them.
    EXPECT_EQ(window.Control(1001)->GetWindowTextLength(), 18);  // CR LF counts two
    // The user changes everything; controls -> members.
    static_cast<wxTextCtrl*>(window.Widget(1001))->SetValue(L"typed\nby hand");
    static_cast<wxTextCtrl*>(window.Widget(1002))->SetValue(L"SN-7");
    static_cast<wxTextCtrl*>(window.Widget(1003))->SetValue(L"秘密");
    static_cast<wxCheckBox*>(window.Widget(1006))->SetValue(false);
    // Setting 1010 clears 1011 in the same group, which takes mode from 1 back to 0.
    static_cast<wxRadioButton*>(window.Widget(1010))->SetValue(true);
    // Saves controls to members and returns whether the checks passed; "SN-7" is well within the
    // limit of 10.
    EXPECT_TRUE(window.Dialog().UpdateData(true));
    EXPECT_EQ(dialog.status, L"typed\r\nby hand");
    EXPECT_EQ(dialog.serial, L"SN-7");
    EXPECT_EQ(dialog.password, L"秘密");
    EXPECT_EQ(dialog.notify, 0);
    EXPECT_EQ(dialog.mode, 0);
    // A program-set text longer than the limit is kept whole, as the
    // platform's edit box keeps it; only typing is bounded.
    window.Control(1002)->SetWindowText(L"0123456789ABCDEF");
    EXPECT_EQ(window.Control(1002)->GetWindowText(), L"0123456789ABCDEF");
    window.Control(1002)->SetLimitText(4);
    EXPECT_EQ(window.Control(1002)->GetWindowText(), L"0123456789ABCDEF");
    EXPECT_EQ(window.Control(1002)->GetLimitText(), 4);
    dialog.EndDialog(IDOK);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
}

// Clicks and keys as the user gives them, through the X server.
TEST(WxHostDialog, RealClicksReachOnCommandAndEscapeCancels) {
  SampleDialog dialog(TestWxHost());
  dialog.whileOpen = [&](WxDialogWindow& window) {
    Settle(300ms);
    wxUIActionSimulator sim;
    const auto click = [&](int id) {
      // The pointer goes 6 pixels in from the left edge at half height, which keeps it inside even
      // a small control. The pause after the move lets that event be handled before the click
      // arrives.
      sim.MouseMove(window.Widget(id)->GetScreenRect().GetPosition() + wxPoint(6, window.Widget(id)->GetSize().y / 2));
      Settle(100ms);
      sim.MouseClick();
      Settle(200ms);
    };
    click(1006);  // the check box toggles itself before the command
    click(1011);
    click(1013);  // disabled: no command
    // Two entries for three clicks: the one on the disabled 1013 left no trace.
    EXPECT_EQ(dialog.commands, (std::vector<int>{1006, 1011}));
    EXPECT_EQ(dialog.checkAtCommand.size(), 2u);
    // EXPECT does not stop on failure, so an empty list has to be caught before it is indexed.
    if (!dialog.checkAtCommand.empty()) {
      // The box starts unchecked, as notify is 0, so a 1 here means the toggle came before
      // OnCommand.
      EXPECT_EQ(dialog.checkAtCommand[0], 1);
    }
    EXPECT_EQ(window.Control(1011)->GetCheck(), 1);
    EXPECT_EQ(window.Control(1010)->GetCheck(), 0);
    window.Control(1002)->SetFocus();
    Settle(100ms);
    // No EndDialog follows: the key itself has to end the dialog, or the guard reports it as left
    // open.
    sim.Char(WXK_ESCAPE);
    Settle(300ms);
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_FALSE(dialog.commands.empty());
  EXPECT_EQ(dialog.commands.back(), IDCANCEL);
}

// The focus is in an edit, not on a button, so Return has to find the default button by itself.
// That serial holds the new text afterwards shows that OK saved the controls to the members.
TEST(WxHostDialog, EnterPressesTheDefaultButtonAndTakesTheValues) {
  SampleDialog dialog(TestWxHost());
  dialog.whileOpen = [&](WxDialogWindow& window) {
    Settle(300ms);
    wxUIActionSimulator sim;
    // Keys go to the window under the pointer (no window manager here).
    sim.MouseMove(window.Widget(1002)->GetScreenRect().GetPosition() + wxPoint(8, 8));
    window.Control(1002)->SetFocus();
    Settle(200ms);
    ASSERT_NE(window.FocusedControl(), nullptr);
    EXPECT_EQ(window.FocusedControl()->Id(), 1002);
    // Typed text needs a focused top-level window, which only a window
    // manager grants: the text is set, the key is real.
    window.Control(1002)->SetWindowText(L"sn42");
    sim.Char(WXK_RETURN);
    Settle(300ms);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.serial, L"sn42");
  // Exactly one command: setting the text from code sent none.
  EXPECT_EQ(dialog.commands, (std::vector<int>{IDOK}));
}

// Closing the frame takes the same way as the Cancel button: a single IDCANCEL through OnCommand,
// then the end of the dialog.
TEST(WxHostDialog, CloseBoxCancels) {
  SampleDialog closing(TestWxHost());
  closing.whileOpen = [&](WxDialogWindow& window) { window.Frame().Close(); };
  EXPECT_EQ(closing.DoModal(), IDCANCEL);
  EXPECT_EQ(closing.commands, (std::vector<int>{IDCANCEL}));
}

// The counterpart of the first test, where onInit is not set, OnInitDialog returns true and the
// focus goes to IDOK. With false the host must leave it on 1003.
TEST(WxHostDialog, FocusStaysWhereTheDialogPutItWhenInitSaysSo) {
  SampleDialog dialog(TestWxHost());
  dialog.onInit = [](SampleDialog& d) {
    d.GetDlgItem(1003)->SetFocus();
    return false;
  };
  dialog.whileOpen = [&](WxDialogWindow& window) {
    Settle();
    ASSERT_NE(window.FocusedControl(), nullptr);
    EXPECT_EQ(window.FocusedControl()->Id(), 1003);
    dialog.EndDialog(IDOK);
  };
  dialog.DoModal();
}

// The native folder chooser, from a worker as the window's calls come: it
// shows the title and the initial folder; going to a folder and choosing it
// gives that folder, Cancel gives nothing. The names are not ASCII, as a
// card's label may not be, and the suite runs in the C locale.
TEST(WxHostMarshalling, FolderChooserGivesTheChosenFolderOrNothing) {
  namespace fs = std::filesystem;
  // The process id keeps the folders of two runs on one machine apart.
  const fs::path base = fs::temp_directory_path() / ("kr7314-folders-" + std::to_string(::getpid()));
  const fs::path start = base / u8"開始";
  const fs::path card = base / u8"カード";
  fs::create_directories(start);
  fs::create_directories(card);
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "chosen" : "cancelled");
    std::optional<OpenFolderChooserInfo> seen;
    bool pressed = false;
    int looks = 0;
    wxTimer user;
    // Acts as the user, one step a tick: wait for the chooser, then go to the card folder or
    // cancel, then press Choose. It runs on the GUI thread while WaitPumping below handles events.
    user.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (!seen) {
        // The chooser goes to its initial folder asynchronously: look for a while.
        seen = FindOpenFolderChooser();
        // Only looks that find a chooser with an empty folder are counted. At 50 ms each, the 40th
        // comes after about two seconds and is accepted as it is, so the folder check below fails
        // instead of the wait going on.
        if (!seen || (seen->folder.empty() && ++looks < 40)) {
          seen.reset();
          return;
        }
        if (choose) ShowFolderInOpenFolderChooser(card.string());
        else CancelOpenFolderChooser();
      } else if (choose && !pressed) {
        // The press is left to a later tick than the change of folder, and is repeated until it
        // reports success.
        pressed = PressChooseInOpenFolderChooser(card.string());
      }
    });
    user.Start(50);
    std::atomic<bool> done{false};
    std::optional<std::wstring> chosen;
    std::thread worker([&] {
      FolderRequest request;
      request.title = L"ユニットの SD カードを選択してください";
      request.initialFolder = text::PathToWide(start);
      chosen = TestWxHost().FolderDialog(request);
      // Set last, after the result is stored; the main thread reads the result only after the
      // join.
      done = true;
    });
    // The GUI thread must keep handling events while the worker waits for its answer, since both
    // the chooser and the timer that answers it run here.
    const bool answered = TestWxHost().WaitPumping([&] { return done.load(); }, 15s);
    if (!answered) CancelOpenFolderChooser();  // ends a chooser the test could not answer
    // After a timeout the cancelled chooser gets five more seconds to return. Joining while it is
    // still open would block the GUI thread that it needs.
    EXPECT_TRUE(answered || TestWxHost().WaitPumping([&] { return done.load(); }, 5s));
    worker.join();
    user.Stop();
    // The first ASSERT on the outcome comes after the join: returning early with the thread still
    // joinable would terminate the program.
    ASSERT_TRUE(seen) << "the chooser never showed";
    EXPECT_TRUE(answered);
    EXPECT_EQ(seen->title, L"ユニットの SD カードを選択してください");
    EXPECT_EQ(text::PathFromWide(seen->folder), start);
    if (choose) {
      ASSERT_TRUE(chosen.has_value());
      EXPECT_EQ(text::PathFromWide(*chosen), card);
    } else {
      EXPECT_FALSE(chosen.has_value());
    }
  }
  // With an error code remove_all does not throw, so a folder that cannot be removed does not fail
  // the test.
  std::error_code ec;
  fs::remove_all(base, ec);
}

TEST(WxHostControls, PasswordCharacterTogglesAndTheTextStays) {
  SampleDialog dialog(TestWxHost());
  dialog.password = L"secret";
  dialog.whileOpen = [&](WxDialogWindow& window) {
    IControl* box = window.Control(1003);
    // The host's own mask is remembered, not assumed; the test only requires that it is not 0, the
    // value for readable text.
    const wchar_t mask = box->GetPasswordChar();
    EXPECT_NE(mask, 0);
    EXPECT_EQ(window.Control(1002)->GetPasswordChar(), 0);
    box->SetPasswordChar(0);
    EXPECT_EQ(box->GetPasswordChar(), 0);
    EXPECT_EQ(box->GetWindowText(), L"secret");
    // Going back to the mask, and then to another one, must leave the text as it was.
    box->SetPasswordChar(mask);
    EXPECT_EQ(box->GetPasswordChar(), mask);
    box->SetPasswordChar(L'*');
    EXPECT_EQ(box->GetPasswordChar(), L'*');
    EXPECT_EQ(box->GetWindowText(), L"secret");
    dialog.EndDialog(IDOK);
  };
  dialog.DoModal();
}

TEST(WxHostControls, ProgressRangeBeyondSixteenBits) {
  SampleDialog dialog(TestWxHost());
  dialog.whileOpen = [&](WxDialogWindow& window) {
    IControl* bar = window.Control(1008);
    auto* gauge = static_cast<wxGauge*>(window.Widget(1008));
    struct Case {
      int lower, upper, pos;
      int range, value;
    };
    // The expected values follow from range = upper - lower and value = pos - lower: 1 to 100000
    // at 50001 gives 99999 and 50000. A position outside is held to the nearer end, so 99 in 1 to
    // 10 gives 9 and -5 gives 0. The reversed range 1 to 0 gives a range of 1, not a negative one.
    for (const Case& c : {Case{1, 10, 3, 9, 2}, Case{1, 100000, 50001, 99999, 50000},
                          Case{0, 3000000, 3000000, 3000000, 3000000}, Case{1, 0, 0, 1, 0},
                          Case{1, 10, 99, 9, 9}, Case{1, 10, -5, 9, 0}}) {
      // The range is set before the position, because the position is measured against it.
      bar->SetRange(c.lower, c.upper);
      bar->SetPos(c.pos);
      EXPECT_EQ(gauge->GetRange(), c.range) << c.upper;
      EXPECT_EQ(gauge->GetValue(), c.value) << c.upper;
    }
    dialog.EndDialog(IDOK);
  };
  dialog.DoModal();
}

TEST(WxHostControls, SelectionAndReplaceCountLineEndsAsTwo) {
  SampleDialog dialog(TestWxHost());
  dialog.whileOpen = [&](WxDialogWindow& window) {
    IControl* box = window.Control(1001);
    std::wstring text;
    // Ten lines of 8 characters and thirty of 9, line ends included, make 350. Counting each line
    // end as one would give 310.
    for (int i = 0; i < 40; ++i) text += L"line " + std::to_wstring(i) + L"\r\n";
    box->SetWindowText(text);
    const int length = box->GetWindowTextLength();
    EXPECT_EQ(length, static_cast<int>(text.size()));
    // An empty selection at the end, so ReplaceSel appends and removes nothing.
    box->SetSel(length, length);
    box->ReplaceSel(L"last\r\n");
    box->ScrollCaret();
    EXPECT_EQ(box->GetWindowText(), text + L"last\r\n");
    box->SetSel(8, 14);  // "line 1" of the second line
    box->ReplaceSel(L"LINE ONE");
    EXPECT_EQ(box->GetWindowText().substr(0, 18), L"line 0\r\nLINE ONE\r\n");
    dialog.EndDialog(IDOK);
  };
  dialog.DoModal();
}

TEST(WxHostControls, RichTextPullsTheWholeDocumentInBigChunks) {
  const std::string document = LongRtfDocument();
  SampleDialog dialog(TestWxHost());
  std::vector<long> capacities;
  dialog.whileOpen = [&](WxDialogWindow& window) {
    capacities = StreamInThirds(*window.Control(1029), document);
    const std::wstring shown = static_cast<wxRichTextCtrl*>(window.Widget(1029))->GetValue().ToStdWstring();
    // 14 characters and a line end, 15 and a line end, then the first two of the next clause: 33.
    EXPECT_EQ(shown.substr(0, 33), L"Privacy policy\nClause 0 café あ\nCl");
    // A clause far into the document shows that the text did not stop after the first chunks.
    EXPECT_NE(shown.find(L"Clause 399 café あ"), std::wstring::npos);
    EXPECT_EQ(shown.find(L"Arial"), std::wstring::npos);
    EXPECT_EQ(shown.find(L"Writer"), std::wstring::npos);
    dialog.EndDialog(IDOK);
  };
  dialog.DoModal();
  // The loop below would pass on an empty list without checking anything, so the count is required
  // first.
  ASSERT_GE(capacities.size(), 2u);
  for (long capacity : capacities) EXPECT_GE(capacity, 4096);
}

// Runs the converter alone, without a window. One space after a control word belongs to the word:
// of the two after \i0 only the second is text. Groups such as \info, or unknown ones marked with
// \*, give nothing.
TEST(WxRtf, PlainTextOfControlWordsAndEscapes) {
  struct Case {
    const char* rtf;
    const wchar_t* text;
  };
  for (const Case& c : {Case{"{\\rtf1 a\\par b}", L"a\nb"}, Case{"{\\rtf1 \\{x\\}\\\\}", L"{x}\\"},
                        Case{"{\\rtf1\\uc1 \\u-3913?\\u8212?x}", L"\uF0B7\u2014x"},
                        Case{"{\\rtf1\\uc2 \\u12354\\'82\\'a0!}", L"あ!"},
                        Case{"{\\rtf1 \\u55357?\\u56832?}", L"\U0001F600"},
                        Case{"{\\rtf1 {\\*\\unknown skipped}{\\info{\\title t}}shown\\tab x}", L"shown\tx"},
                        Case{"{\\rtf1 \\fs20\\i it\\i0  \\'93q\\'94}", L"it \u201Cq\u201D"}}) {
    EXPECT_EQ(RtfToPlainText(c.rtf), c.text) << c.rtf;
  }
}

}  // namespace

}  // namespace kr7314
