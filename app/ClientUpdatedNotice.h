#pragma once
// What a new client says once, on its first run after it took over from the
// old one (the window's status and the terminal).
#include <string>

#include "base/MessageCatalogue.h"

namespace kr7314 {

// "kr7314 was updated to version 307", this build's version.
std::wstring ClientUpdatedNotice(const Catalogue& texts);

}  // namespace kr7314
