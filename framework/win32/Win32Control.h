#pragma once
// A live control of a dialog on Windows: the framework's control operations
// as messages to the control's window. Include after <windows.h>.
#include <string>

#include "base/WinApiNames.h"
#include "framework/Control.h"

namespace kr7314 {

class Win32Control : public IControl {
 public:
  // `dialog` owns `window`; both live while this object does.
  Win32Control(HWND dialog, HWND window, const ControlTemplate& t);

  int Id() const override { return m_template.id; }
  ControlKind Kind() const override { return m_template.kind; }
  const ControlTemplate& Template() const { return m_template; }
  HWND Handle() const { return m_window; }

  void SetWindowText(const std::wstring& text) override;
  std::wstring GetWindowText() const override;
  int GetWindowTextLength() const override;

  void EnableWindow(bool enable) override;
  bool IsWindowEnabled() const override;
  void ShowWindow(bool show) override;
  bool IsWindowVisible() const override;
  void SetFocus() override;

  void SetCheck(int state) override;
  int GetCheck() const override;

  void SetPasswordChar(wchar_t ch) override;
  wchar_t GetPasswordChar() const override;
  void SetLimitText(int maxChars) override;
  int GetLimitText() const override { return m_limit; }
  void SetSel(int start, int end) override;
  void ReplaceSel(const std::wstring& text) override;
  void ScrollCaret() override;
  bool GetModify() const override;
  void SetModify(bool modified) override;

  void SetRange(int lower, int upper) override;
  void SetPosExact(double pos) override;
  void SetPos(int pos) override;

  void StreamInRtf(const RtfPullCallback& pull) override;

 private:
  bool IsEdit() const;
  void SendRange();

  HWND m_dialog;
  HWND m_window;
  const ControlTemplate& m_template;
  int m_limit = 0;
  // A progress bar's range as set; an exact position counts it in finer steps.
  int m_rangeLower = 0, m_rangeUpper = 100;
  bool m_fineRange = false;
  static constexpr long long kFineSteps = 1000;
};

}  // namespace kr7314
