#pragma once
// The system's own words for an error, as the user reads them.
#include <string>
#include <system_error>

namespace kr7314 {

// The system's text for `error` (an unknown failure for no error), in the
// user's language where the system has it, without the line end and full
// stop that Windows' texts end in. On Windows a system error's text comes
// from the system as UTF-16, never through the ANSI code page.
std::wstring SystemErrorText(std::error_code error);

// Whether SystemErrorText gives `error` in the user's language: Windows'
// own texts are; the C library's (every errno text) are English.
bool SystemTextInUserLanguage(std::error_code error);

// Whether `error` says the medium is write-protected (a read-only file
// system, a card's lock switch).
bool IsWriteProtection(std::error_code error);

// `text` without trailing line ends, blanks and full stops (also the
// ideographic full stop of Japanese texts).
std::wstring TrimErrorText(std::wstring text);

}  // namespace kr7314
