/*
 * Picks the wording for a count of uploaded logs: empty for none, a fixed text for one, otherwise
 * a formatted number.
 */
#include "framework/console/RunLines.h"

#include "base/Text.h"
#include "framework/console/ConsoleTexts.h"

namespace kr7314 {

std::wstring LogsUploadedLine(std::int32_t count, const Catalogue& texts) {
  if (count <= 0) return {};
  if (count == 1) return In(texts, console_text::kLogUploaded);
  return text::Format(In(texts, console_text::kLogsUploaded), {static_cast<int>(count)});
}

}  // namespace kr7314
