#pragma once
// Names that Windows reads as a device in every folder: a file given such a
// name is never created; whatever is written goes to the device (a serial
// port, a printer, the console). One rule for every writer that takes a name
// from outside, on both platforms: a card or a saved file may be used on
// Windows later.
#include <string_view>

namespace kr7314 {

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9 and LPT0-LPT9 (also with a
// superscript 1, 2 or 3 as their digit), in any case, with any extension
// ("nul.tar.gz") and with blanks or dots after them ("aux .pdf", "con.").
bool IsWindowsDeviceName(std::wstring_view name);

}  // namespace kr7314
