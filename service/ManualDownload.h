#pragma once
// The user manual: asks the service where the unit's manual is, downloads the
// PDF with progress, lets the user choose where to save it, and opens it.
// Only a PDF is saved, and only under a PDF file name (service/ManualName.h).
#include "base/RunResults.h"
#include "service/RunContext.h"

namespace kr7314 {

// The whole download.
ManualResult RunManualDownload(RunContext& run);

}  // namespace kr7314
