#pragma once
// A message box's style in its toolkit's own flags: each host names its
// flags once, the choice among them is made here.
#include "base/UserMessage.h"

namespace kr7314 {

struct BoxFlags {
  long ok;
  long yesNo;
  long warning;
  long information;
  long question;
  long error;
};

constexpr long BoxStyle(const BoxFlags& flags, MbIcon icon, MbButtons buttons) {
  const long shown = buttons == MbButtons::YesNo ? flags.yesNo : flags.ok;
  switch (icon) {
    case MbIcon::Warning:
      return shown | flags.warning;
    case MbIcon::Information:
      return shown | flags.information;
    case MbIcon::Question:
      return shown | flags.question;
    case MbIcon::Error:
      return shown | flags.error;
  }
  return shown;
}

}  // namespace kr7314
