#pragma once
// A host for tests: builds dialogs from their templates as plain records,
// records every control call and message box, and answers from a script.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "framework/Dialog.h"
#include "framework/UiHost.h"

namespace kr7314 {

class TestDialogWindow;

class TestControl : public IControl {
 public:
  TestControl(TestDialogWindow& owner, const ControlTemplate& t);

  int Id() const override { return m_id; }
  ControlKind Kind() const override { return m_kind; }
  void SetWindowText(const std::wstring& text) override;
  std::wstring GetWindowText() const override { return text; }
  void EnableWindow(bool enable) override { enabled = enable; Log(L"EnableWindow"); }
  bool IsWindowEnabled() const override { return enabled; }
  void ShowWindow(bool show) override { visible = show; Log(L"ShowWindow"); }
  bool IsWindowVisible() const override { return visible; }
  void SetFocus() override;
  void SetCheck(int state) override { check = state; }
  int GetCheck() const override { return check; }
  void SetPasswordChar(wchar_t ch) override { passwordChar = ch; }
  wchar_t GetPasswordChar() const override { return passwordChar; }
  void SetLimitText(int maxChars) override { limit = maxChars; }
  int GetLimitText() const override { return limit; }
  void SetSel(int start, int end) override { selStart = start; selEnd = end; }
  void ReplaceSel(const std::wstring& text) override;
  void ScrollCaret() override { caretScrolledAt = selEnd; Log(L"ScrollCaret"); }
  bool GetModify() const override { return modified; }
  void SetModify(bool m) override { modified = m; }
  void SetRange(int lower, int upper) override { rangeLower = lower; rangeUpper = upper; }
  void SetPos(int p) override { pos = p; posExact = p; }
  void SetPosExact(double p) override { posExact = p; }
  void StreamInRtf(const RtfPullCallback& pull) override;

  // What a user does: typing respects the limit as a real edit box does.
  void Type(const std::wstring& text);

  std::wstring text;
  bool enabled = true;
  bool visible = true;
  int check = 0;
  wchar_t passwordChar = 0;
  int limit = 0;
  int selStart = 0, selEnd = 0;
  int caretScrolledAt = -1;
  bool modified = false;
  int rangeLower = 0, rangeUpper = 100;
  int pos = 0;          // as SetPos last set it
  double posExact = 0;  // as SetPos or SetPosExact last set it
  long rtfBufferSize = 4096;  // what the control offers per pull
  std::string rtf;             // the streamed document
  int rtfCalls = 0;
  std::vector<std::wstring> calls;  // names of the calls that change state, in order

 private:
  void Log(const wchar_t* what) { calls.emplace_back(what); }
  TestDialogWindow& m_owner;
  int m_id;
  ControlKind m_kind;
};

class TestDialogWindow : public IDialogWindow {
 public:
  TestDialogWindow(CDialog& dialog, const DialogTemplate& t);

  IControl* Control(int id) override;
  void SetTitle(const std::wstring& title) override { m_title = title; }
  std::wstring Title() const override { return m_title; }
  void SetIcon(int iconId) override { icon = iconId; }
  void EndModal(int result) override;
  void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  void PostAfter(std::chrono::milliseconds delay, unsigned message, std::uintptr_t wParam,
                 std::intptr_t lParam) override;

  TestControl& Ctl(int id);  // fails the test when missing
  // A click as the user makes it: toggles check boxes and radio groups first.
  void Click(int id);
  void PressEscape() { m_dialog.OnCancel(); }
  CDialog& Dialog() { return m_dialog; }
  bool Ended() const { return m_ended; }
  int Result() const { return m_result; }
  int FocusedId() const { return focusedId; }

  // Delivers posted messages until the dialog ends or `timeout` passes.
  // Returns false on time-out.
  bool PumpUntilEnded(std::chrono::milliseconds timeout);
  // Delivers posted messages until `done` holds, the dialog ends or time runs out.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  int icon = 0;
  int focusedId = 0;

 private:
  CDialog& m_dialog;
  const DialogTemplate& m_template;
  std::map<int, std::unique_ptr<TestControl>> m_controls;
  std::wstring m_title;
  bool m_ended = false;
  int m_result = 0;
  std::mutex m_queueMutex;
  std::condition_variable m_queueCv;
  std::deque<std::tuple<unsigned, std::uintptr_t, std::intptr_t>> m_queue;
  struct DelayedPost {
    std::chrono::steady_clock::time_point due;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };
  std::map<unsigned, DelayedPost> m_delayed;  // by message number; the dialog's thread only
};

// A box as shown. A failure's box says its own text, then after a blank
// line what failed and what to do next (FailureBoxText): `text` is the first,
// `explanation` the rest, `whole` all of it.
struct MessageBoxRecord {
  std::wstring text;
  std::wstring caption;
  MbIcon icon;
  MbButtons buttons;
  std::wstring explanation;
  std::wstring whole;
};

class TestHost : public IUiHost {
 public:
  // Runs on the dialog's thread right after OnInitDialog; may click, type and
  // end the dialog. Without a script for a dialog the host pumps its posted
  // messages until it ends (bounded by modalTimeout).
  using DialogScript = std::function<void(TestDialogWindow&)>;

  int RunModal(CDialog& dialog) override;
  int MessageBox(std::wstring_view text, std::wstring_view caption, MbIcon icon,
                 MbButtons buttons) override;
  std::optional<std::wstring> FileSaveDialog(const FileSaveRequest& request) override;
  std::optional<std::wstring> FolderDialog(const FolderRequest& request) override;
  std::wstring ProgramCaption() const override { return L"kr7314"; }

  // Scripts, consumed in order per dialog template id.
  void ScriptDialog(int templateId, DialogScript script);
  // Answers for Yes/No boxes, in order; without one the answer is IDNO.
  void AnswerYesNo(int answer);
  // Answers for save dialogs, in order; nullopt is a cancel.
  void AnswerSave(std::optional<std::wstring> path);
  // Answers for folder choosers, in order; nullopt (and no answer) is a cancel.
  void AnswerFolder(std::optional<std::wstring> folder);

  std::vector<MessageBoxRecord> MessageBoxes() const;
  std::vector<FileSaveRequest> SaveRequests() const;
  std::vector<FolderRequest> FolderRequests() const;
  std::vector<int> OpenedDialogs() const;

  std::chrono::milliseconds modalTimeout{30000};

 private:
  mutable std::mutex m_mutex;
  std::map<int, std::deque<DialogScript>> m_scripts;
  std::deque<int> m_yesNo;
  std::deque<std::optional<std::wstring>> m_saves;
  std::vector<MessageBoxRecord> m_boxes;
  std::vector<FileSaveRequest> m_saveRequests;
  std::deque<std::optional<std::wstring>> m_folders;
  std::vector<FolderRequest> m_folderRequests;
  std::vector<int> m_opened;
};

}  // namespace kr7314
