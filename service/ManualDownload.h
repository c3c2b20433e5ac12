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

// The name offered in the save dialog for the manual answer `answer`: what
// follows the last '/' at or before its fourth-last byte.
std::wstring DefaultManualName(std::string_view answer);

}  // namespace kr7314
