#include <windows.h>

#include "base/WinApiNames.h"
#include "platform/UiLanguage.h"

namespace kr7314 {

// The language the user chose for Windows' own texts, not the formats' locale.
std::uint16_t QueryUserUiLanguage() { return ::GetUserDefaultUILanguage(); }

}  // namespace kr7314
