#pragma once
// The system's texts for Windows errors, from the system's UTF-16 messages.
#include <string>
#include <system_error>

namespace kr7314 {

// Where a system error's message comes from: FormatSystemMessage, or a
// stand-in in tests (wine's message tables are English only).
using SystemMessageSource = std::wstring (*)(unsigned long code, unsigned short language);

// The system's own message for `code` in `language` (0: the system's choice),
// as the system gives it (line end included); empty when it has none.
std::wstring FormatSystemMessage(unsigned long code, unsigned short language);

// SystemErrorText with the messages of `source`, asked first in
// `userLanguage`, then in the system's choice.
std::wstring SystemErrorTextFrom(std::error_code error, SystemMessageSource source, unsigned short userLanguage);

}  // namespace kr7314
