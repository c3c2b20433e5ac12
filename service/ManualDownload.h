#pragma once
// The user manual: asks the service where the unit's manual is, downloads the
// PDF with progress, lets the user choose where to save it, and opens it.
#include <string>
#include <string_view>

#include "base/RunResults.h"
#include "service/RunContext.h"

namespace kr7314 {

// The whole download.
ManualResult RunManualDownload(RunContext& run);

// The name the manual answer `answer` gives its document: what follows the
// last '/' at or before its fourth-last byte. It may still hold folders
// ("../ab", "..\\x.pdf") and anything else the service put there.
std::wstring DefaultManualName(std::string_view answer);

// `name` as a plain file name, which is what the save dialog is offered:
// control characters dropped; only what follows the last '/', '\\' or ':' (a
// Windows drive or stream); no leading '-' or '.' (an option to the viewer,
// a hidden file, ".."). When nothing is left, kFallbackManualName.
std::wstring PlainFileName(std::wstring_view name);
inline constexpr std::wstring_view kFallbackManualName = L"manual.pdf";

}  // namespace kr7314
