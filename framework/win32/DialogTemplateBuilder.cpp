#include <windows.h>
#include <commctrl.h>

#include "base/WinApiNames.h"
#include "framework/win32/DialogTemplateBuilder.h"

#include <cwchar>

namespace kr7314 {

namespace {

// Words of the template in order; items start on 32-bit boundaries.
class WordWriter {
 public:
  void Word(std::uint16_t value) { m_words.push_back(value); }
  // The low word goes first, as a little-endian 32-bit value lies in memory.
  void Dword(std::uint32_t value) {
    Word(static_cast<std::uint16_t>(value & 0xFFFFu));
    Word(static_cast<std::uint16_t>(value >> 16));
  }
  // Negative values keep their two's complement bits: -1 is written as 0xFFFF.
  void Short(int value) { Word(static_cast<std::uint16_t>(static_cast<std::int16_t>(value))); }
  // A null text is written as an empty one, since the terminating zero must be there for the
  // reader to find the next field.
  void Text(const wchar_t* text) {
    for (const wchar_t* p = text ? text : L""; *p; ++p) Word(static_cast<std::uint16_t>(*p));
    Word(0);
  }
  // The leading 0xFFFF tells the reader that a class number follows and not a string.
  void Ordinal(std::uint16_t value) {
    Word(0xFFFF);
    Word(value);
  }
  void AlignDword() {
    if (m_words.size() % 2 != 0) Word(0);
  }
  std::size_t Size() const { return m_words.size(); }
  void Patch(std::size_t at, std::uint16_t value) { m_words[at] = value; }

  // Padding comes first, or an odd last word would be lost in the halving: 7 words become 8, then
  // 4 elements.
  BuiltDialogTemplate Finish() {
    AlignDword();
    BuiltDialogTemplate built;
    built.storage.resize(m_words.size() / 2);
    for (std::size_t i = 0; i < built.storage.size(); ++i)
      built.storage[i] = static_cast<std::uint32_t>(m_words[2 * i]) |
                         (static_cast<std::uint32_t>(m_words[2 * i + 1]) << 16);
    return built;
  }

 private:
  std::vector<std::uint16_t> m_words;
};

// Predefined classes by their ordinals.
constexpr std::uint16_t kButtonClass = 0x0080;
constexpr std::uint16_t kEditClass = 0x0081;
constexpr std::uint16_t kStaticClass = 0x0082;

bool IsButtonKind(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
    case ControlKind::GroupBox:
    case ControlKind::Radio:
    case ControlKind::CheckBox:
      return true;
    default:
      return false;
  }
}

}  // namespace

// DS_SETFONT promises the font fields after the title; without it the dialog manager would not
// expect them and would misread what follows.
std::uint32_t DialogWindowStyle(const DialogTemplate& t) {
  std::uint32_t style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_SHELLFONT | DS_CENTER;
  if (t.style & DialogStyle::SysMenu) style |= WS_SYSMENU;
  if (t.style & DialogStyle::ModalFrame) style |= DS_MODALFRAME;
  return style;
}

std::uint32_t DialogExtendedStyle(const DialogTemplate& t) {
  return (t.style & DialogStyle::AppWindow) ? WS_EX_APPWINDOW : 0;
}

std::uint32_t ControlWindowStyle(const ControlTemplate& c, const ControlTemplate* previous) {
  std::uint32_t style = WS_CHILD;
  if (!(c.style & ControlStyle::Hidden)) style |= WS_VISIBLE;
  if (c.style & ControlStyle::Disabled) style |= WS_DISABLED;
  if (c.style & ControlStyle::TabStop) style |= WS_TABSTOP;
  if (c.style & ControlStyle::VScroll) style |= WS_VSCROLL;
  if (c.style & ControlStyle::HScroll) style |= WS_HSCROLL;
  if (c.style & ControlStyle::Border) style |= WS_BORDER;
  // A radio group runs from a grouped radio button to the next control that
  // is not one of its buttons: every other control starts a group of its own.
  const bool radio = c.kind == ControlKind::Radio;
  const bool followsRadio = previous && previous->kind == ControlKind::Radio;
  if (!radio || (c.style & ControlStyle::Group) || !followsRadio) style |= WS_GROUP;
  const bool readOnly = (c.style & ControlStyle::ReadOnly) != 0;
  switch (c.kind) {
    case ControlKind::PushButton:
      style |= BS_PUSHBUTTON;
      break;
    case ControlKind::DefaultPushButton:
      style |= BS_DEFPUSHBUTTON;
      break;
    case ControlKind::GroupBox:
      style |= BS_GROUPBOX;
      break;
    case ControlKind::Radio:
      style |= BS_AUTORADIOBUTTON;
      break;
    case ControlKind::CheckBox:
      style |= BS_AUTOCHECKBOX;
      break;
    case ControlKind::Edit:
    case ControlKind::PasswordEdit:
      style |= ES_LEFT;
      if (c.kind == ControlKind::PasswordEdit) style |= ES_PASSWORD;
      if (c.style & ControlStyle::AutoHScroll) style |= ES_AUTOHSCROLL;
      if (readOnly) style |= ES_READONLY;
      break;
    case ControlKind::MultiLineEdit:
      style |= ES_LEFT | ES_MULTILINE;
      if (c.style & ControlStyle::AutoHScroll) style |= ES_AUTOHSCROLL;
      if (c.style & (ControlStyle::AutoVScroll | ControlStyle::VScroll)) style |= ES_AUTOVSCROLL;
      if (readOnly) style |= ES_READONLY;
      break;
    case ControlKind::Static:
      style |= SS_LEFT | SS_NOPREFIX;
      break;
    case ControlKind::ProgressBar:
      style |= PBS_SMOOTH;
      break;
    case ControlKind::RichText:
      style |= ES_MULTILINE | ES_AUTOVSCROLL;
      if (readOnly) style |= ES_READONLY;
      break;
  }
  return style;
}

BuiltDialogTemplate BuildDialogTemplate(const DialogTemplate& t) {
  WordWriter out;
  out.Word(1);       // dlgVer
  out.Word(0xFFFF);  // signature: extended template
  out.Dword(0);      // helpID
  out.Dword(DialogExtendedStyle(t));
  out.Dword(DialogWindowStyle(t));
  // Must equal the number of records written below, because the dialog manager reads that many.
  out.Word(static_cast<std::uint16_t>(t.controls.size()));
  out.Short(0);
  out.Short(0);
  out.Short(t.cx);
  out.Short(t.cy);
  out.Word(0);  // no menu
  out.Word(0);  // the dialog class
  out.Text(t.title);
  out.Word(static_cast<std::uint16_t>(t.fontPoints > 0 ? t.fontPoints : 8));
  out.Word(FW_NORMAL);
  // Two byte fields share this word: the low byte is italic, the high byte the character set.
  out.Word(static_cast<std::uint16_t>(DEFAULT_CHARSET << 8));  // italic 0, then the character set
  out.Text(t.fontFace && *t.fontFace ? t.fontFace : L"MS Shell Dlg");

  const ControlTemplate* previous = nullptr;
  for (const ControlTemplate& c : t.controls) {
    // Captions and class names vary in length, so a record can end on an odd word; the next must
    // still start on a 32-bit boundary.
    out.AlignDword();
    out.Dword(0);  // helpID
    out.Dword(0);  // extended style
    out.Dword(ControlWindowStyle(c, previous));
    out.Short(c.x);
    out.Short(c.y);
    out.Short(c.cx);
    out.Short(c.cy);
    out.Dword(static_cast<std::uint32_t>(c.id));
    if (IsButtonKind(c.kind)) {
      out.Ordinal(kButtonClass);
    } else if (c.kind == ControlKind::Static) {
      out.Ordinal(kStaticClass);
    } else if (c.kind == ControlKind::ProgressBar) {
      // Progress bars and rich text have no predefined ordinal and are named by their class
      // string.
      out.Text(PROGRESS_CLASSW);
    } else if (c.kind == ControlKind::RichText) {
      out.Text(kRichEditClass);
    } else {
      out.Ordinal(kEditClass);
    }
    out.Text(c.caption);
    out.Word(0);  // no creation data
    // Lets the next control see whether it continues a radio group; the pointer refers into the
    // template's own list, which is not changed here.
    previous = &c;
  }
  return out.Finish();
}

}  // namespace kr7314
