#include "base/Text.h"
#include "platform/SystemErrors.h"

namespace kr7314 {

std::wstring SystemErrorText(std::error_code error) {
  // A failure that arrives without a code still gets an error text.
  if (!error) error = std::make_error_code(std::errc::io_error);
  return TrimErrorText(text::FromUtf8(error.message()));
}

bool SystemTextInUserLanguage(std::error_code) { return false; }

bool IsWriteProtection(std::error_code error) { return error == std::errc::read_only_file_system; }

}  // namespace kr7314
