#pragma once
// The name the user manual is offered and saved under: taken from the
// service's answer, it is made a plain PDF file name, so that it can neither
// leave the chosen folder nor reach a viewer as a program or an option.
#include <string>
#include <string_view>

namespace kr7314 {

// The name the manual answer `answer` gives its document: what follows the
// last '/' at or before its fourth-last byte. It may still hold folders
// ("../ab", "..\\x.pdf") and anything else the service put there.
std::wstring DefaultManualName(std::string_view answer);

// `name` as a plain PDF file name, which is what the save dialog is offered:
// control characters and Unicode format characters (bidirectional controls
// such as U+202E, zero-width ones) dropped; only what follows the last '/',
// '\\' or ':' (a Windows drive or stream); no leading '-' or '.' (an option
// to the viewer, a hidden file, ".."); ".pdf" appended unless it ends so
// ("manual.bat" becomes "manual.bat.pdf", so the service's name still shows).
// When nothing is left, or a Windows device's name (base/DeviceNames.h: "NUL.pdf",
// "aux"), kFallbackManualName.
std::wstring ManualFileName(std::wstring_view name);
inline constexpr std::wstring_view kFallbackManualName = L"manual.pdf";

}  // namespace kr7314
