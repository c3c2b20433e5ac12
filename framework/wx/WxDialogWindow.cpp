#include "framework/wx/WxDialogWindow.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/iconbndl.h>
#include <wx/radiobut.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/wx/WxAppIcon.h"
#include "framework/wx/WxNative.h"
#include "framework/wx/WxRtf.h"

namespace kr7314 {

namespace {

wxString ToWx(const std::wstring& text) { return wxString(text.c_str(), text.size()); }
std::wstring FromWx(const wxString& text) { return text.ToStdWstring(); }

// Multi-line edits keep CR LF line ends in the program's text, as the
// platform's edit control does; GTK's buffer holds bare LF.
std::wstring StripCr(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')) out.push_back(text[i]);
  return out;
}

std::wstring AddCr(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 16);
  for (wchar_t c : text) {
    if (c == L'\n') out.push_back(L'\r');
    out.push_back(c);
  }
  return out;
}

bool IsEdit(ControlKind kind) {
  return kind == ControlKind::Edit || kind == ControlKind::PasswordEdit || kind == ControlKind::MultiLineEdit;
}

struct PostedMessage {
  unsigned message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

constexpr int kPostedMessageEventId = 1;
constexpr double kMaxScale = 2.0;

}  // namespace

// One live control. Its operations run on the GUI thread.
class WxControl : public IControl {
 public:
  WxControl(WxDialogWindow& owner, const ControlTemplate& t, wxWindow* window)
      : m_owner(owner), m_template(t), m_window(window) {}

  int Id() const override { return m_template.id; }
  ControlKind Kind() const override { return m_template.kind; }
  const ControlTemplate& Template() const { return m_template; }
  wxWindow* Window() const { return m_window; }

  void SetWindowText(const std::wstring& text) override {
    // Data exchange rewrites every bound control on each progress step: a
    // short text that did not change costs no relayout.
    if (!IsMultiLine() && !Rich() && m_template.kind != ControlKind::ProgressBar && GetWindowText() == text) return;
    if (auto* edit = Edit()) {
      if (!IsMultiLine()) edit->SetMaxLength(0);
      edit->ChangeValue(ToWx(IsMultiLine() ? StripCr(text) : text));
      ApplyLimit();
    } else if (auto* rich = Rich()) {
      rich->ChangeValue(ToWx(StripCr(text)));
    } else if (m_template.kind == ControlKind::ProgressBar) {
      m_text = text;
    } else {
      m_window->SetLabel(ToWx(text));
    }
  }

  std::wstring GetWindowText() const override {
    if (auto* edit = Edit()) {
      const std::wstring value = FromWx(edit->GetValue());
      return IsMultiLine() ? AddCr(value) : value;
    }
    if (auto* rich = Rich()) return AddCr(FromWx(rich->GetValue()));
    if (m_template.kind == ControlKind::ProgressBar) return m_text;
    return FromWx(m_window->GetLabel());
  }

  void EnableWindow(bool enable) override { m_window->Enable(enable); }
  bool IsWindowEnabled() const override { return m_window->IsThisEnabled(); }
  void ShowWindow(bool show) override { m_window->Show(show); }
  bool IsWindowVisible() const override { return m_window->IsShown(); }

  void SetFocus() override {
    m_owner.m_focusRequest = this;
    m_window->SetFocus();
  }

  void SetCheck(int state) override {
    if (GetCheck() == (state != 0 ? 1 : 0)) return;
    if (auto* box = dynamic_cast<wxCheckBox*>(m_window)) box->SetValue(state != 0);
    if (auto* radio = dynamic_cast<wxRadioButton*>(m_window)) radio->SetValue(state != 0);
  }

  int GetCheck() const override {
    if (auto* box = dynamic_cast<wxCheckBox*>(m_window)) return box->GetValue() ? 1 : 0;
    if (auto* radio = dynamic_cast<wxRadioButton*>(m_window)) return radio->GetValue() ? 1 : 0;
    return 0;
  }

  void SetPasswordChar(wchar_t ch) override {
    if (auto* edit = SingleLineEdit()) NativeSetPasswordChar(*edit, ch);
  }

  wchar_t GetPasswordChar() const override {
    auto* edit = SingleLineEdit();
    return edit ? NativePasswordChar(*edit) : 0;
  }

  void SetLimitText(int maxChars) override {
    m_limit = std::max(0, maxChars);
    ApplyLimit();
  }
  int GetLimitText() const override { return m_limit; }

  // Positions count CR LF as two characters, as the program's text does.
  void SetSel(int start, int end) override {
    auto* edit = Edit();
    if (!edit) return;
    // The caret to the end, as each progress step does: no copy of a text
    // that may hold thousands of lines.
    if (IsMultiLine() && start >= 0) {
      const int length = GetWindowTextLength();
      if (start >= length && (end < 0 || end >= length)) {
        const long last = edit->GetLastPosition();
        edit->SetSelection(last, last);
        return;
      }
    }
    const std::wstring text = GetWindowText();
    const auto size = static_cast<int>(text.size());
    if (start < 0) {  // removes the selection, the caret stays
      const long caret = edit->GetInsertionPoint();
      edit->SetSelection(caret, caret);
      return;
    }
    if (end < 0 || end > size) end = size;
    start = std::min(start, size);
    edit->SetSelection(ToWxPos(text, start), ToWxPos(text, end));
  }

  void ReplaceSel(const std::wstring& replacement) override {
    auto* edit = Edit();
    if (!edit) return;
    long from = 0, to = 0;
    edit->GetSelection(&from, &to);
    const std::wstring inserted = IsMultiLine() ? StripCr(replacement) : replacement;
    edit->Replace(from, to, ToWx(inserted));
    edit->SetInsertionPoint(from + static_cast<long>(inserted.size()));
  }

  void ScrollCaret() override {
    if (auto* edit = Edit()) edit->ShowPosition(edit->GetInsertionPoint());
  }

  int GetWindowTextLength() const override {
    if (auto* edit = Edit(); edit && IsMultiLine()) {
      // The control holds LF line ends, the program's text CR LF: one more
      // character per line break, counted without copying the text.
      return static_cast<int>(edit->GetLastPosition() + std::max(0, edit->GetNumberOfLines() - 1));
    }
    return static_cast<int>(GetWindowText().size());
  }

  // The bar shows pos-lower out of upper-lower: any int range fits.
  void SetRange(int lower, int upper) override {
    m_lower = lower;
    m_upper = upper;
    ApplyGauge();
  }
  void SetPos(int pos) override {
    m_pos = pos;
    m_fraction = 0;
    m_exact = false;
    ApplyGauge();
  }
  void SetPosExact(double pos) override {
    m_pos = static_cast<int>(pos);
    m_fraction = pos - m_pos;
    m_exact = true;
    ApplyGauge();
  }

  void StreamInRtf(const RtfPullCallback& pull) override {
    auto* rich = Rich();
    if (!rich) return;
    std::string document;
    std::vector<unsigned char> buffer(kRtfBufferSize);
    for (;;) {
      long written = 0;
      if (pull(buffer.data(), static_cast<long>(buffer.size()), &written) != 0 || written <= 0) break;
      document.append(reinterpret_cast<const char*>(buffer.data()),
                      static_cast<std::size_t>(std::min<long>(written, static_cast<long>(buffer.size()))));
    }
    LoadRtfIntoRichText(*rich, document);
  }

  static constexpr std::size_t kRtfBufferSize = 4096;

 private:
  wxTextCtrl* Edit() const { return IsEdit(m_template.kind) ? static_cast<wxTextCtrl*>(m_window) : nullptr; }
  wxRichTextCtrl* Rich() const {
    return m_template.kind == ControlKind::RichText ? static_cast<wxRichTextCtrl*>(m_window) : nullptr;
  }
  bool IsMultiLine() const { return m_template.kind == ControlKind::MultiLineEdit; }

  wxTextCtrl* SingleLineEdit() const { return IsMultiLine() ? nullptr : Edit(); }

  // A position in the CR LF text -> a position in the control's LF text.
  static long ToWxPos(const std::wstring& text, int pos) {
    long crs = 0;
    for (int i = 0; i < pos && i < static_cast<int>(text.size()); ++i)
      if (text[static_cast<std::size_t>(i)] == L'\r' && static_cast<std::size_t>(i) + 1 < text.size() &&
          text[static_cast<std::size_t>(i) + 1] == L'\n')
        ++crs;
    return pos - crs;
  }

  // The limit bounds what the user types, not what the program sets: GTK
  // would cut a longer text, so the entry's own limit never goes below the
  // text it holds (the user can then delete but not add, as on the platform
  // the templates come from).
  void ApplyLimit() {
    auto* edit = Edit();
    if (!edit || IsMultiLine()) return;
    if (m_limit == 0) {
      edit->SetMaxLength(0);
      return;
    }
    const auto length = static_cast<unsigned long>(edit->GetValue().length());
    edit->SetMaxLength(std::max(static_cast<unsigned long>(m_limit), length));
  }

  void ApplyGauge() {
    auto* gauge = dynamic_cast<wxGauge*>(m_window);
    if (!gauge) return;
    // Exact positions need steps of their own: each whole one in kFineSteps
    // (kept while positions are exact, so the gauge's range does not flip).
    const long long fine = m_exact && static_cast<long long>(m_upper) - m_lower <= INT32_MAX / kFineSteps ? kFineSteps
                                                                                                          : 1;
    const long long span = (static_cast<long long>(m_upper) - m_lower) * fine;
    // wxGauge counts in int from 0; an empty or reversed range shows nothing.
    const int range = span > 0 ? static_cast<int>(std::min<long long>(span, INT32_MAX)) : 1;
    const long long value = span > 0
                                ? (static_cast<long long>(m_pos) - m_lower) * fine + std::llround(m_fraction * fine)
                                : 0;
    // Each progress step sets both: only a change costs GTK any work.
    const int position = static_cast<int>(std::clamp<long long>(value, 0, range));
    if (gauge->GetRange() != range) gauge->SetRange(range);
    if (gauge->GetValue() != position) gauge->SetValue(position);
  }

  WxDialogWindow& m_owner;
  const ControlTemplate& m_template;
  wxWindow* m_window;  // owned by the dialog's frame
  int m_limit = 0;
  int m_lower = 0, m_upper = 100, m_pos = 0;
  double m_fraction = 0;  // of an exact position, beyond m_pos
  bool m_exact = false;   // the last position was set exactly
  static constexpr long long kFineSteps = 1000;
  std::wstring m_text;
};

WxDialogWindow::WxDialogWindow(CDialog& dialog, wxWindow* parent) : m_dialog(dialog) {
  const DialogTemplate& t = dialog.Template();
  long style = wxCAPTION;
  if (t.style & DialogStyle::SysMenu) style |= wxSYSTEM_MENU | wxCLOSE_BOX;
  if (t.style & DialogStyle::AppWindow) {
    style |= wxDIALOG_NO_PARENT;
    parent = nullptr;
  }
  m_frame = std::make_unique<wxDialog>(parent, wxID_ANY, ToWx(t.title), wxDefaultPosition, wxDefaultSize, style);
  // The template's face is a Windows one: the platform's GUI font stands in.
  m_frame->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  Build();
  LayOut();

  m_frame->Bind(
      wxEVT_THREAD,
      [this](wxThreadEvent& event) {
        const auto posted = event.GetPayload<PostedMessage>();
        Deliver(posted.message, posted.wParam, posted.lParam);
      },
      kPostedMessageEventId);
  m_frame->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
      m_dialog.OnCommand(IDCANCEL);
      return;
    }
    event.Skip();
  });
  m_frame->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (event.CanVeto()) event.Veto();
    m_dialog.OnCommand(IDCANCEL);
  });
}

// One message waiting for its delay; reused when the message is posted again.
class WxDelayedPost : public wxTimer {
 public:
  WxDelayedPost(WxDialogWindow& window, unsigned message) : m_window(window), m_message(message) {}
  void Start(std::chrono::milliseconds delay, std::uintptr_t wParam, std::intptr_t lParam) {
    m_wParam = wParam;
    m_lParam = lParam;
    StartOnce(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 1, INT32_MAX)));
  }
  void Notify() override { m_window.Dialog().OnWindowMessage(m_message, m_wParam, m_lParam); }

 private:
  WxDialogWindow& m_window;
  unsigned m_message;
  std::uintptr_t m_wParam = 0;
  std::intptr_t m_lParam = 0;
};

WxDialogWindow::~WxDialogWindow() {
  m_delayedPosts.clear();  // no timer may fire into a window being taken down
  m_controls.clear();
  m_frame.reset();
}

void WxDialogWindow::Build() {
  const DialogTemplate& t = m_dialog.Template();
  const ControlTemplate* previous = nullptr;
  for (const auto& c : t.controls) {
    const wxString caption = ToWx(c.caption);
    const bool border = (c.style & ControlStyle::Border) != 0;
    wxWindow* window = nullptr;
    switch (c.kind) {
      case ControlKind::PushButton:
      case ControlKind::DefaultPushButton: {
        auto* button = new wxButton(m_frame.get(), c.id, caption, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        if (c.kind == ControlKind::DefaultPushButton) button->SetDefault();
        window = button;
        break;
      }
      case ControlKind::Edit:
      case ControlKind::PasswordEdit:
      case ControlKind::MultiLineEdit: {
        long style = border ? wxBORDER_DEFAULT : wxBORDER_NONE;
        if (c.style & ControlStyle::ReadOnly) style |= wxTE_READONLY;
        if (c.kind == ControlKind::PasswordEdit) style |= wxTE_PASSWORD;
        if (c.kind == ControlKind::MultiLineEdit) {
          style |= wxTE_MULTILINE;
          if (c.style & ControlStyle::VScroll) style |= wxVSCROLL;
          if (c.style & (ControlStyle::HScroll | ControlStyle::AutoHScroll)) style |= wxTE_DONTWRAP | wxHSCROLL;
        }
        window = new wxTextCtrl(m_frame.get(), c.id, caption, wxDefaultPosition, wxDefaultSize, style);
        break;
      }
      case ControlKind::Static:
        window = new wxStaticText(m_frame.get(), c.id, caption, wxDefaultPosition, wxDefaultSize,
                                  wxST_NO_AUTORESIZE | (border ? wxBORDER_SIMPLE : 0));
        break;
      case ControlKind::GroupBox:
        window = new wxStaticBox(m_frame.get(), c.id, caption);
        break;
      case ControlKind::Radio: {
        // A group starts where the template says, and after any control that
        // is not a radio button.
        const bool first = (c.style & ControlStyle::Group) || !previous || previous->kind != ControlKind::Radio;
        window = new wxRadioButton(m_frame.get(), c.id, caption, wxDefaultPosition, wxDefaultSize,
                                   first ? wxRB_GROUP : 0);
        break;
      }
      case ControlKind::CheckBox:
        window = new wxCheckBox(m_frame.get(), c.id, caption);
        break;
      case ControlKind::ProgressBar:
        window = new wxGauge(m_frame.get(), c.id, 100, wxDefaultPosition, wxDefaultSize,
                             wxGA_HORIZONTAL | wxGA_SMOOTH | (border ? wxBORDER_DEFAULT : wxBORDER_NONE));
        break;
      case ControlKind::RichText: {
        long style = wxRE_MULTILINE | (border ? wxBORDER_DEFAULT : wxBORDER_NONE);
        if (c.style & ControlStyle::ReadOnly) style |= wxRE_READONLY;
        if (c.style & ControlStyle::VScroll) style |= wxVSCROLL;
        window = new wxRichTextCtrl(m_frame.get(), c.id, caption, wxDefaultPosition, wxDefaultSize, style);
        break;
      }
    }
    // Only the template's tab stops take the focus with Tab; statics never do.
    if (!(c.style & ControlStyle::TabStop)) window->DisableFocusFromKeyboard();
    if (c.style & ControlStyle::Disabled) window->Disable();
    if (c.style & ControlStyle::Hidden) window->Hide();

    const int id = c.id;
    switch (c.kind) {
      case ControlKind::PushButton:
      case ControlKind::DefaultPushButton:
        window->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { m_dialog.OnCommand(id); });
        break;
      case ControlKind::CheckBox:  // toggled by the control itself first
        window->Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { m_dialog.OnCommand(id); });
        break;
      case ControlKind::Radio:
        window->Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { m_dialog.OnCommand(id); });
        break;
      default:
        break;
    }
    m_controls.push_back(std::make_unique<WxControl>(*this, c, window));
    previous = &c;
  }
}

wxSize WxDialogWindow::MinimumSize(int id) const {
  wxWindow* w = Widget(id);
  return w ? NativeMinimumSize(*w) : wxSize(0, 0);
}

// Position and size are converted each on its own, as the platform's dialog
// manager does: controls of one size in dialog units (a row of buttons) get
// one size in pixels wherever they stand.
wxRect WxDialogWindow::PixelRect(int x, int y, int cx, int cy) const {
  const wxPoint origin = m_frame->ConvertDialogToPixels(wxPoint(x, y));
  const wxSize size = m_frame->ConvertDialogToPixels(wxSize(cx, cy));
  const auto sx = [this](int v) { return static_cast<int>(std::lround(v * m_scaleX)); };
  const auto sy = [this](int v) { return static_cast<int>(std::lround(v * m_scaleY)); };
  return wxRect(sx(origin.x), sy(origin.y), sx(size.x), sy(size.y));
}

// GTK's controls want more room than the platform the templates were drawn
// for (frames, padding, fonts). Rather than let any control clip its content,
// the whole layout grows by one factor across and one down.
void WxDialogWindow::ComputeScale() {
  double needX = 1.0, needY = 1.0;
  for (const auto& control : m_controls) {
    const ControlTemplate& c = control->Template();
    wxWindow* w = control->Window();
    const wxSize given = m_frame->ConvertDialogToPixels(wxSize(c.cx, c.cy));
    if (given.x <= 0 || given.y <= 0) continue;
    wxSize need(0, 0);
    switch (c.kind) {
      case ControlKind::PushButton:
      case ControlKind::DefaultPushButton:
      case ControlKind::CheckBox:
      case ControlKind::Radio:
        need = MinimumSize(c.id);
        break;
      case ControlKind::Edit:
      case ControlKind::PasswordEdit:
        need = wxSize(0, MinimumSize(c.id).y);
        break;
      case ControlKind::Static: {
        const wxString label = w->GetLabel();
        if (label.empty()) break;
        const wxSize text = w->GetTextExtent(label);
        // A box of one line must hold its text; a taller box wraps it.
        const bool oneLine = given.y < 2 * w->GetCharHeight();
        need = wxSize(oneLine ? text.x : 0, w->GetCharHeight());
        break;
      }
      case ControlKind::GroupBox: {
        const wxString label = w->GetLabel();
        if (!label.empty()) need = wxSize(w->GetTextExtent(label).x + 2 * w->GetCharWidth(), 0);
        break;
      }
      default:
        break;
    }
    needX = std::max(needX, static_cast<double>(need.x) / given.x);
    needY = std::max(needY, static_cast<double>(need.y) / given.y);
  }
  m_scaleX = std::min(needX, kMaxScale);
  m_scaleY = std::min(needY, kMaxScale);
}

void WxDialogWindow::LayOut() {
  ComputeScale();
  for (const auto& control : m_controls) {
    const ControlTemplate& c = control->Template();
    control->Window()->SetSize(PixelRect(c.x, c.y, c.cx, c.cy));
  }
  const DialogTemplate& t = m_dialog.Template();
  const wxRect client = PixelRect(0, 0, t.cx, t.cy);
  m_frame->SetClientSize(client.GetWidth(), client.GetHeight());
}

int WxDialogWindow::ShowModal(bool defaultFocus) {
  if (m_ended) return m_result;
  WxControl* target = m_focusRequest;
  if (defaultFocus) {
    target = nullptr;
    for (const auto& control : m_controls) {
      wxWindow* w = control->Window();
      if ((control->Template().style & ControlStyle::TabStop) && w->IsShown() && w->IsThisEnabled()) {
        target = control.get();
        break;
      }
    }
  }
  // Showing may move the focus to the first child: put it back once shown.
  if (target) {
    m_frame->CallAfter([this, target] {
      if (m_inModal) target->Window()->SetFocus();
    });
  }
  m_frame->Centre();
  m_inModal = true;
  const int result = m_frame->ShowModal();
  m_inModal = false;
  m_ended = true;
  m_result = result;
  return result;
}

IControl* WxDialogWindow::Control(int id) {
  for (const auto& control : m_controls)
    if (control->Id() == id) return control.get();
  return nullptr;
}

wxWindow* WxDialogWindow::Widget(int id) const {
  for (const auto& control : m_controls)
    if (control->Id() == id) return control->Window();
  return nullptr;
}

IControl* WxDialogWindow::FocusedControl() {
  for (const auto& control : m_controls)
    if (NativeFocusIsWithin(*m_frame, *control->Window())) return control.get();
  return nullptr;
}

void WxDialogWindow::SetTitle(const std::wstring& title) { m_frame->SetTitle(ToWx(title)); }

std::wstring WxDialogWindow::Title() const { return FromWx(m_frame->GetTitle()); }

void WxDialogWindow::SetIcon(int iconId) {
  if (iconId == kAppIconId) m_frame->SetIcons(AppIconBundle());
}

void WxDialogWindow::EndModal(int result) {
  if (!wxIsMainThread()) {
    m_frame->CallAfter([this, result] { EndModal(result); });
    return;
  }
  if (m_ended) return;
  if (!m_inModal) {  // ended during initialisation: the window never shows
    m_ended = true;
    m_result = result;
    return;
  }
  if (m_frame->IsModal()) m_frame->EndModal(result);
}

void WxDialogWindow::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  auto event = std::make_unique<wxThreadEvent>(wxEVT_THREAD, kPostedMessageEventId);
  event->SetPayload(PostedMessage{message, wParam, lParam});
  wxQueueEvent(m_frame.get(), event.release());  // wx takes ownership
}

void WxDialogWindow::PostAfter(std::chrono::milliseconds delay, unsigned message, std::uintptr_t wParam,
                               std::intptr_t lParam) {
  auto& post = m_delayedPosts[message];
  if (!post) post = std::make_unique<WxDelayedPost>(*this, message);
  post->Start(delay, wParam, lParam);
}

void WxDialogWindow::Deliver(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  m_dialog.OnWindowMessage(message, wParam, lParam);
}

}  // namespace kr7314
