#pragma once
// A framework dialog template as the in-memory extended dialog template the
// system's dialog manager reads (DLGTEMPLATEEX followed by one
// DLGITEMTEMPLATEEX per control, in template order).
#include <cstdint>
#include <vector>

#include "framework/DialogTemplate.h"

namespace kr7314 {

// The class of the rich-text control; its library must be loaded before a
// template that uses it is shown.
inline constexpr const wchar_t* kRichEditClass = L"RichEdit20W";

// The template's words; the storage is aligned for the dialog manager.
struct BuiltDialogTemplate {
  std::vector<std::uint32_t> storage;
  const void* Data() const { return storage.data(); }
};

// Window styles of the dialog and of one control, as the builder writes them.
std::uint32_t DialogWindowStyle(const DialogTemplate& t);
std::uint32_t DialogExtendedStyle(const DialogTemplate& t);
// `previous` is the control before it in template order (null for the first).
std::uint32_t ControlWindowStyle(const ControlTemplate& c, const ControlTemplate* previous);

BuiltDialogTemplate BuildDialogTemplate(const DialogTemplate& t);

}  // namespace kr7314
