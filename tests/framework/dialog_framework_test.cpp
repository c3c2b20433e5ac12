/*
 * Runs dialogs built from templates against a TestHost, which stands in for the screen. A test
 * registers a script for a template id, and DoModal runs it on the open dialog, where it reads
 * controls, types and clicks; results are checked after DoModal returns. The dialogs here share
 * one template, so their scripts are registered under the same id, each on its own host. A script
 * has to be registered before DoModal and has to see to it that the dialog ends.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/MessageCatalogue.h"
#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "tests/support/TestHost.h"

namespace kr7314 {

namespace {

// A radio button with the Group style starts a group, which runs up to the next one that has it:
// 1010 to 1012, then 1020 and 1021. Reordering the rows would change the groups and also which
// control gets the first focus.
constexpr ControlTemplate kControls[] = {
    {IDOK, ControlKind::DefaultPushButton, L"OK", 10, 80, 40, 14, ControlStyle::TabStop},
    {IDCANCEL, ControlKind::PushButton, L"Cancel", 60, 80, 40, 14, ControlStyle::TabStop},
    {1000, ControlKind::Edit, L"", 10, 10, 80, 14, ControlStyle::TabStop | ControlStyle::Border},
    {1001, ControlKind::Static, L"label", 10, 30, 80, 8, 0},
    {1002, ControlKind::CheckBox, L"check", 10, 40, 80, 10, ControlStyle::TabStop},
    {1010, ControlKind::Radio, L"a", 10, 50, 30, 10, ControlStyle::TabStop | ControlStyle::Group},
    {1011, ControlKind::Radio, L"b", 40, 50, 30, 10, 0},
    {1012, ControlKind::Radio, L"c", 70, 50, 30, 10, 0},
    {1020, ControlKind::Radio, L"x", 10, 62, 30, 10, ControlStyle::TabStop | ControlStyle::Group},
    {1021, ControlKind::Radio, L"y", 40, 62, 30, 10, 0},
};
constexpr DialogTemplate kTemplate{500, L"Sample", 120, 100, L"MS Shell Dlg", 8, DialogStyle::ModalFrame, kControls};

class SampleDialog : public CDialog {
 public:
  explicit SampleDialog(IUiHost& host) : CDialog(host, kTemplate) {}
  // The same calls serve both directions: members to controls on opening, controls to members on
  // OK. A radio group is named by its first button, and the member holds the position within the
  // group, counted from 0. So first = 2 checks 1012, and second = -1 checks none.
  void DoDataExchange(DataExchange& dx) override {
    DDX_Text(dx, 1000, name);
    DDV_MaxChars(dx, name, 5);
    DDX_Check(dx, 1002, flag);
    DDX_Radio(dx, 1010, first);
    DDX_Radio(dx, 1020, second);
  }
  std::wstring name = L"abc";
  int flag = 1;
  int first = 2;
  int second = -1;
};

TEST(DialogFramework, DataExchangeBothWaysAndMaxChars) {
  TestHost host;
  SampleDialog dialog(host);
  host.ScriptDialog(500, [](TestDialogWindow& w) {
    // Loading showed the members and limited the edit box.
    EXPECT_EQ(w.Ctl(1000).text, L"abc");
    // The limit comes from DDV_MaxChars, which sets it on the edit box while loading.
    EXPECT_EQ(w.Ctl(1000).limit, 5);
    EXPECT_EQ(w.Ctl(1002).check, 1);
    EXPECT_EQ(w.Ctl(1012).check, 1);
    EXPECT_EQ(w.Ctl(1010).check + w.Ctl(1011).check + w.Ctl(1020).check + w.Ctl(1021).check, 0);
    EXPECT_EQ(w.FocusedId(), IDOK);
    // Too long a value (set by program, not typed) fails the exchange and keeps the dialog open.
    w.Ctl(1000).SetWindowText(L"toolong");
    // SetWindowText gets past the limit of the box, so the 7 characters are caught by the check on
    // OK, which shows the message and stops the dialog from ending.
    w.Click(IDOK);
    EXPECT_FALSE(w.Ended());
    w.Ctl(1000).Type(L"toolong");  // a user cannot type past the limit
    EXPECT_EQ(w.Ctl(1000).text, L"toolo");
    w.Click(1002);
    // The second button of its group, so the member becomes 1. The click also has to uncheck 1012,
    // or the position read back would be wrong.
    w.Click(1011);
    w.Click(1021);
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.name, L"toolo");
  EXPECT_EQ(dialog.flag, 0);
  EXPECT_EQ(dialog.first, 1);
  EXPECT_EQ(dialog.second, 1);
  const auto boxes = host.MessageBoxes();
  // One box in all: the second OK passed without a complaint.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Enter no more than 5 characters.");
  EXPECT_EQ(boxes[0].caption, L"kr7314");
  EXPECT_FALSE(dialog.IsOpen());
}

TEST(DialogFramework, CancelKeepsMembersAndEscapeIsCancel) {
  TestHost host;
  SampleDialog dialog(host);
  host.ScriptDialog(500, [](TestDialogWindow& w) {
    w.Ctl(1000).Type(L"xyz");
    w.PressEscape();
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // Cancel skips the exchange back to the members, so the typed "xyz" is lost on purpose.
  EXPECT_EQ(dialog.name, L"abc");
}

class CaptionDialog : public CDialog {
 public:
  // Only the pointer is kept, so the array of pairs has to outlive the dialog.
  CaptionDialog(IUiHost& host, const CaptionPair* captions) : CDialog(host, kTemplate), m_captions(captions) {}
  bool OnInitDialog() override {
    CDialog::OnInitDialog();
    // Comes after the base class has set up the controls; the captions then replace those of the
    // template.
    ApplyCaptions(m_captions, *this);
    return true;
  }
  const CaptionPair* m_captions;
};

TEST(DialogFramework, ApplyCaptionsSkipsMissingControlsAndStopsAtMessageZero) {
  const CaptionPair captions[] = {
      {IDOK, 2}, {4242, 3}, {1001, 4}, {1002, 999} /* unknown message: empty text */,
      {IDCANCEL, 0} /* ends the list although its control id is not 0 */, {1000, 5},
  };
  TestHost host;
  CaptionDialog dialog(host, captions);
  host.ScriptDialog(500, [](TestDialogWindow& w) {
    EXPECT_EQ(w.Ctl(IDOK).text, L"Exit");
    EXPECT_EQ(w.Ctl(1001).text, L"Status");  // after the pair naming a missing control
    EXPECT_EQ(w.Ctl(1002).text, L"");
    EXPECT_EQ(w.Ctl(IDCANCEL).text, L"Cancel");  // template caption untouched
    EXPECT_EQ(w.Ctl(1000).text, L"");            // pair after the end not applied
    w.Click(IDCANCEL);
  });
  dialog.DoModal();
}

TEST(DialogFramework, CaptionsAndTextsComeFromTheDialogsOwnHost) {
  // Two hosts in different languages side by side: each dialog speaks its host's.
  const CaptionPair captions[] = {{IDOK, 2}, {1001, 4}, {0, 0}};
  TestHost japanese;
  // Set before the dialogs are made, and on this host alone. The other must not notice.
  japanese.UseTexts(Catalogue(kLangJapanese));
  TestHost english;
  CaptionDialog inJapanese(japanese, captions);
  CaptionDialog inEnglish(english, captions);
  // Texts can be fetched before DoModal, since they come from the host and need no window.
  EXPECT_STREQ(inJapanese.GetMsg(2), L"終了");
  EXPECT_STREQ(inEnglish.GetMsg(2), L"Exit");
  japanese.ScriptDialog(500, [](TestDialogWindow& w) {
    EXPECT_EQ(w.Ctl(IDOK).text, L"終了");
    EXPECT_EQ(w.Ctl(1001).text, Catalogue(kLangJapanese).GetMsg(4));
    w.Click(IDCANCEL);
  });
  english.ScriptDialog(500, [](TestDialogWindow& w) {
    EXPECT_EQ(w.Ctl(IDOK).text, L"Exit");
    w.Click(IDCANCEL);
  });
  inJapanese.DoModal();
  inEnglish.DoModal();
  EXPECT_EQ(english.Texts().LanguageId(), 0x0409);  // a host speaks English until told otherwise
}

class PostingDialog : public CDialog {
 public:
  explicit PostingDialog(IUiHost& host) : CDialog(host, kTemplate) {}
  void OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
    // Recorded before the check below, so the closing message is in the list as well.
    received.push_back(static_cast<int>(wParam));
    if (message == 0x999) EndDialog(IDOK);
  }
  std::vector<int> received;
};

TEST(DialogFramework, PostedMessagesArriveInOrderFromAnotherThread) {
  TestHost host;
  PostingDialog dialog(host);
  // Were it kept until the dialog opens, 99 would be the first entry and the size would be 1002.
  dialog.PostMessage(0x998, 99, 0);  // not open yet: dropped
  // Declared outside the script because the thread outlives it: the script returns at once, and
  // the messages arrive while DoModal runs its loop.
  std::thread poster;
  host.ScriptDialog(500, [&](TestDialogWindow&) {
    poster = std::thread([&] {
      for (int i = 0; i < 1000; ++i) dialog.PostMessage(0x998, static_cast<std::uintptr_t>(i), 0);
      dialog.PostMessage(0x999, 1000, 0);
    });
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The thread uses the dialog by reference, so it must be finished before the dialog is
  // destroyed. Destroying a std::thread that was not joined would also end the program.
  poster.join();
  // 1000 numbered messages and the closing one, whose value 1000 continues the count. The
  // assertion stops the test here if any is lost, before the loop reads past the end.
  ASSERT_EQ(dialog.received.size(), 1001u);
  for (int i = 0; i <= 1000; ++i) EXPECT_EQ(dialog.received[static_cast<std::size_t>(i)], i);
}

}  // namespace

}  // namespace kr7314
