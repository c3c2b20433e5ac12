#pragma once
// Data exchange between a dialog's members and its controls.
#include <string>

#include "base/MessageCatalogue.h"

namespace kr7314 {

class CDialog;
class IControl;

class DataExchange {
 public:
  DataExchange(CDialog& dialog, bool saveAndValidate) : m_dialog(dialog), m_bSaveAndValidate(saveAndValidate) {}

  CDialog& Dialog() const { return m_dialog; }
  bool Saving() const { return m_bSaveAndValidate; }
  bool Failed() const { return m_failed; }
  // Marks the exchange failed; later steps of the same exchange are skipped.
  void Fail() { m_failed = true; }
  IControl* Control(int id) const;
  // The control that the last DDX step named, for the DDV step after it.
  IControl* LastControl() const { return m_last; }

 private:
  friend void DDX_Text(DataExchange&, int, std::wstring&);
  friend void DDX_Check(DataExchange&, int, int&);
  friend void DDX_Radio(DataExchange&, int, int&);
  friend void DDX_Control(DataExchange&, int, IControl*&);

  CDialog& m_dialog;
  bool m_bSaveAndValidate;
  bool m_failed = false;
  IControl* m_last = nullptr;
};

void DDX_Text(DataExchange& dx, int id, std::wstring& value);
// What DDV_MaxChars says of a value longer than `maxChars`, in the language of `texts`.
std::wstring MaxCharsRefusal(const Catalogue& texts, int maxChars);
// Loading limits the last control to maxChars; saving refuses a longer value
// with a message box and fails the exchange.
void DDV_MaxChars(DataExchange& dx, const std::wstring& value, int maxChars);
void DDX_Check(DataExchange& dx, int id, int& value);
// `value` is the index of the checked button in the group that starts at
// firstId (template order, up to the next group start); -1 when none is.
void DDX_Radio(DataExchange& dx, int firstId, int& value);
void DDX_Control(DataExchange& dx, int id, IControl*& control);

}  // namespace kr7314
