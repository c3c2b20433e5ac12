#pragma once
// What failed behind a message box, in the user's language: as the box says
// it (its own text, then what failed and what to do next), and as one line
// for the window's status. And a card path the way this system writes paths.
#include <string>
#include <string_view>

#include "base/MessageCatalogue.h"
#include "base/UserMessage.h"

namespace kr7314 {

// A path of the card as the service lists it (folders after '\') with this
// system's folder separator.
std::wstring ShownPath(std::wstring_view cardPath);

// One line naming what failed and why; empty when `detail` names nothing.
std::wstring DetailLine(const FailureDetail& detail, const Catalogue& texts);

// What the user can do about it, one sentence; empty when `detail` names nothing.
std::wstring NextStepLine(const FailureDetail& detail, const Catalogue& texts);

// What a failure box says under its own text: the detail line and the next
// step, one a line; empty when `detail` names nothing.
std::wstring FailureExplanation(const FailureDetail& detail, const Catalogue& texts);

// The whole text of a box: `text` as it is, then, when `detail` names
// something, a blank line and its explanation. Both front ends show this.
std::wstring FailureBoxText(std::wstring_view text, const FailureDetail& detail, const Catalogue& texts);

}  // namespace kr7314
