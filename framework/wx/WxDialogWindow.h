#pragma once
// A dialog's live window on wx: a wxDialog with one wx control per template
// control, at the template's dialog-unit rectangles (scaled uniformly when the
// platform's controls would not fit in them).
#include <wx/gdicmn.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/Dialog.h"
class wxDialog;
class wxWindow;

namespace kr7314 {

class WxControl;
class WxDelayedPost;

class WxDialogWindow : public IDialogWindow {
 public:
  // GUI thread. `parent` may be null.
  WxDialogWindow(CDialog& dialog, wxWindow* parent);
  ~WxDialogWindow() override;
  WxDialogWindow(const WxDialogWindow&) = delete;
  WxDialogWindow& operator=(const WxDialogWindow&) = delete;

  IControl* Control(int id) override;
  void SetTitle(const std::wstring& title) override;
  std::wstring Title() const override;
  void SetIcon(int iconId) override;
  void EndModal(int result) override;
  void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  void PostAfter(std::chrono::milliseconds delay, unsigned message, std::uintptr_t wParam,
                 std::intptr_t lParam) override;

  // Places the controls for their current captions: the dialog-unit layout,
  // scaled up uniformly when some control would otherwise be clipped.
  void LayOut();
  // Shows the window modally and gives the result passed to EndModal. With
  // `defaultFocus` the first enabled, visible tab stop takes the focus;
  // otherwise the control the dialog focused keeps it.
  int ShowModal(bool defaultFocus);

  wxDialog& Frame() { return *m_frame; }
  CDialog& Dialog() { return m_dialog; }
  // The wx window of a control (template id, -1 included); null when missing.
  wxWindow* Widget(int id) const;
  // The control that holds the keyboard focus inside this window, or null.
  IControl* FocusedControl();
  // The scale applied on top of the dialog-unit conversion (1.0 when none).
  double ScaleX() const { return m_scaleX; }
  double ScaleY() const { return m_scaleY; }
  // The smallest size at which the control's content is not cut off.
  wxSize MinimumSize(int id) const;
  // The pixel rectangle a template rectangle maps to with the current scale.
  wxRect PixelRect(int x, int y, int cx, int cy) const;

 private:
  friend class WxControl;
  void Build();
  void Deliver(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  void ComputeScale();

  CDialog& m_dialog;
  std::unique_ptr<wxDialog> m_frame;
  std::vector<std::unique_ptr<WxControl>> m_controls;                 // template order
  std::map<unsigned, std::unique_ptr<WxDelayedPost>> m_delayedPosts;  // by message number
  WxControl* m_focusRequest = nullptr;                                // the last control the dialog focused
  double m_scaleX = 1.0;
  double m_scaleY = 1.0;
  bool m_inModal = false;
  bool m_ended = false;
  int m_result = IDCANCEL;
};

}  // namespace kr7314
