/*
 * Moves values between a dialog's members and its controls, one call per field, in the direction
 * the DataExchange carries. Each step returns at once after a failure, so a refused value leaves
 * the members of later steps as they were. A DDX step stores its control in m_last and
 * DDV_MaxChars acts on that control, so it has to follow the DDX step of its own field.
 */
#include "framework/DataExchange.h"

#include <vector>

#include "base/Bilingual.h"
#include "base/Text.h"
#include "framework/Dialog.h"

namespace kr7314 {

IControl* DataExchange::Control(int id) const { return m_dialog.GetDlgItem(id); }

std::wstring MaxCharsRefusal(const Catalogue& texts, int maxChars) {
  static constexpr Bilingual kTooLong{L"Enter no more than %d characters.", L"%d 文字以内で入力してください。"};
  return text::Format(In(texts, kTooLong), {maxChars});
}

void DDX_Text(DataExchange& dx, int id, std::wstring& value) {
  if (dx.Failed()) return;
  dx.m_last = dx.Control(id);
  if (!dx.m_last) return;
  if (dx.Saving()) {
    value = dx.m_last->GetWindowText();
  } else {
    dx.m_last->SetWindowText(value);
  }
}

void DDV_MaxChars(DataExchange& dx, const std::wstring& value, int maxChars) {
  if (dx.Failed()) return;
  if (!dx.Saving()) {
    if (auto* c = dx.LastControl()) c->SetLimitText(maxChars);
    return;
  }
  // A value of exactly maxChars passes. The member already holds the longer text by now; only the
  // failed exchange tells the caller not to use it.
  if (static_cast<int>(value.size()) > maxChars) {
    ShowMessage(dx.Dialog().Host(), MaxCharsRefusal(dx.Dialog().Host().Texts(), maxChars));
    if (auto* c = dx.LastControl()) c->SetFocus();
    dx.Fail();
  }
}

void DDX_Check(DataExchange& dx, int id, int& value) {
  if (dx.Failed()) return;
  dx.m_last = dx.Control(id);
  if (!dx.m_last) return;
  if (dx.Saving()) {
    value = dx.m_last->GetCheck();
  } else {
    dx.m_last->SetCheck(value);
  }
}

namespace {
// Reads the template, not the live window, so template order decides each button's index. An
// unknown firstId gives an empty list.
std::vector<int> RadioGroup(const DialogTemplate& t, int firstId) {
  std::vector<int> ids;
  bool inGroup = false;
  for (const auto& c : t.controls) {
    if (!inGroup) {
      if (c.id == firstId) {
        inGroup = true;
        ids.push_back(c.id);
      }
      continue;
    }
    if (c.kind != ControlKind::Radio || (c.style & ControlStyle::Group)) break;
    ids.push_back(c.id);
  }
  return ids;
}
}  // namespace

void DDX_Radio(DataExchange& dx, int firstId, int& value) {
  if (dx.Failed()) return;
  const auto ids = RadioGroup(dx.Dialog().Template(), firstId);
  dx.m_last = dx.Control(firstId);
  if (dx.Saving()) {
    value = -1;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto* c = dx.Control(ids[i]);
      if (c && c->GetCheck()) {
        value = static_cast<int>(i);
        break;
      }
    }
  } else {
    // An index outside the group, such as -1, clears every button.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (auto* c = dx.Control(ids[i])) c->SetCheck(static_cast<int>(i) == value ? 1 : 0);
    }
  }
}

void DDX_Control(DataExchange& dx, int id, IControl*& control) {
  if (dx.Failed()) return;
  dx.m_last = dx.Control(id);
  // Done when loading and when saving alike; null when the dialog has no such control.
  control = dx.m_last;
}

}  // namespace kr7314
