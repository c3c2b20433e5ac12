#pragma once
// The lines a terminal adds to a run's output: what failed behind a message
// box, the logs taken from the card; and paths the way this system writes them.
#include <cstdint>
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

// "N log files uploaded and removed from the card"; empty for none.
std::wstring LogsUploadedLine(std::int32_t count, const Catalogue& texts);

}  // namespace kr7314
