#pragma once
// A live control of an open dialog, as a host builds it from a template.
// Only the operations that fit the control's kind have an effect; the others
// are ignored (as the platform ignores a message a control does not handle).
#include <functional>
#include <string>

#include "base/WinApiNames.h"
#include "framework/DialogTemplate.h"

namespace kr7314 {

// Pull callback for rich text: fills at most `capacity` bytes of `buffer`,
// stores how many it wrote in `written` and gives 0 for success. A call that
// writes nothing ends the stream.
using RtfPullCallback = std::function<int(unsigned char* buffer, long capacity, long* written)>;

class IControl {
 public:
  virtual ~IControl() = default;

  virtual int Id() const = 0;
  virtual ControlKind Kind() const = 0;

  virtual void SetWindowText(const std::wstring& text) = 0;
  virtual std::wstring GetWindowText() const = 0;
  virtual int GetWindowTextLength() const { return static_cast<int>(GetWindowText().size()); }

  virtual void EnableWindow(bool enable) = 0;
  virtual bool IsWindowEnabled() const = 0;
  virtual void ShowWindow(bool show) = 0;
  virtual bool IsWindowVisible() const = 0;
  virtual void SetFocus() = 0;

  // Check boxes and radio buttons: 0 clear, 1 checked.
  virtual void SetCheck(int state) = 0;
  virtual int GetCheck() const = 0;

  // Edit boxes.
  virtual void SetPasswordChar(wchar_t ch) = 0;  // 0 shows the text in clear
  virtual wchar_t GetPasswordChar() const = 0;
  virtual void SetLimitText(int maxChars) = 0;  // 0: no limit
  virtual int GetLimitText() const = 0;
  virtual void SetSel(int start, int end) = 0;
  virtual void ReplaceSel(const std::wstring& text) = 0;
  virtual void ScrollCaret() = 0;
  // Whether the user changed the text since it was last set by the program.
  virtual bool GetModify() const { return false; }
  virtual void SetModify(bool) {}

  // Progress bars.
  virtual void SetRange(int lower, int upper) = 0;
  virtual void SetPos(int pos) = 0;
  // A position between the range's whole steps (in its units): the bar
  // fills to it as finely as it can draw.
  virtual void SetPosExact(double pos) { SetPos(static_cast<int>(pos)); }

  // Rich text: loads an RTF document through the pull callback.
  virtual void StreamInRtf(const RtfPullCallback& pull) = 0;
};

}  // namespace kr7314
