#pragma once
// What failed behind a message box, as one line in the user's language: the
// console prints it under the box, the window adds it to its status. And a
// card path the way this system writes paths.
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

}  // namespace kr7314
