#pragma once
// Constant description of a dialog: what a resource template is to the
// dialogs of this program. Positions and sizes are in dialog units.
#include <span>

#include "base/UserMessage.h"  // the standard command and result ids IDOK, IDCANCEL, IDYES, IDNO

namespace kr7314 {

enum class ControlKind {
  PushButton,
  DefaultPushButton,
  Edit,  // one line
  MultiLineEdit,
  PasswordEdit,  // one line, characters hidden
  Static,
  GroupBox,
  Radio,     // automatic radio button; ControlStyle::Group starts a new group
  CheckBox,  // automatic check box
  ProgressBar,
  RichText,
};

namespace ControlStyle {
inline constexpr unsigned ReadOnly = 1u << 0;
inline constexpr unsigned VScroll = 1u << 1;
inline constexpr unsigned HScroll = 1u << 2;
inline constexpr unsigned AutoHScroll = 1u << 3;
inline constexpr unsigned AutoVScroll = 1u << 4;
inline constexpr unsigned Border = 1u << 5;
inline constexpr unsigned TabStop = 1u << 6;  // takes the focus with Tab, in template order
inline constexpr unsigned Group = 1u << 7;    // first control of a group
inline constexpr unsigned Hidden = 1u << 8;
inline constexpr unsigned Disabled = 1u << 9;
}  // namespace ControlStyle

namespace DialogStyle {
inline constexpr unsigned SysMenu = 1u << 0;  // title bar with a close box
inline constexpr unsigned ModalFrame = 1u << 1;
inline constexpr unsigned AppWindow = 1u << 2;  // a task-bar button of its own
}  // namespace DialogStyle

struct ControlTemplate {
  int id;
  ControlKind kind;
  const wchar_t* caption;  // never null; L"" for none
  int x, y, cx, cy;
  unsigned style;
};

struct DialogTemplate {
  int id;
  const wchar_t* title;
  int cx, cy;
  const wchar_t* fontFace;
  int fontPoints;
  unsigned style;
  std::span<const ControlTemplate> controls;

  const ControlTemplate* Find(int controlId) const {
    for (const auto& c : controls)
      if (c.id == controlId) return &c;
    return nullptr;
  }
};

}  // namespace kr7314
