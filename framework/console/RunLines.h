#pragma once
// The lines a terminal adds to a run's output: what failed behind a message
// box (base/FailureLine.h, shared with the window), the logs taken from the card.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/MessageCatalogue.h"
#include "base/FailureLine.h"

namespace kr7314 {

// "N log files uploaded and removed from the card"; empty for none.
std::wstring LogsUploadedLine(std::int32_t count, const Catalogue& texts);

}  // namespace kr7314
