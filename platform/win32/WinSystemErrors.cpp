/*
 * Turns a std::error_code into text for the user. SystemErrorText hands FormatSystemMessage and
 * the user's interface language to SystemErrorTextFrom, which asks that source for a system code's
 * message and falls back to the error's own message() for other categories or when the source has
 * no text. IsWriteProtection sorts out one kind of error by its code instead of its text.
 */
#include "platform/win32/WinSystemErrors.h"

#include <windows.h>

#include <memory>

#include "base/Text.h"
#include "base/WinApiNames.h"
#include "platform/SystemErrors.h"

namespace kr7314 {

namespace {

struct LocalFreer {
  void operator()(wchar_t* p) const { ::LocalFree(p); }
};

}  // namespace

std::wstring FormatSystemMessage(unsigned long code, unsigned short language) {
  wchar_t* raw = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer it allocated, hence the cast of `&raw`;
  // LocalFree must release it. IGNORE_INSERTS leaves marks such as %1 as they are, since no
  // arguments are passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
      language, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreer> owned(raw);
  if (length == 0 || !owned) return {};
  return std::wstring(owned.get(), length);
}

std::wstring SystemErrorTextFrom(std::error_code error, SystemMessageSource source, unsigned short userLanguage) {
  // A failure reported without a code still gets an error's text, not one for success.
  if (!error) error = std::make_error_code(std::errc::io_error);
  if (error.category() == std::system_category()) {
    const auto code = static_cast<unsigned long>(error.value());
    // The user's own language first; a system without it answers in its own.
    std::wstring message = source(code, userLanguage);
    if (message.empty()) message = source(code, 0);
    if (!message.empty()) return TrimErrorText(std::move(message));
  }
  // The C library's texts (errno values) are ASCII.
  return TrimErrorText(text::FromUtf8(error.message()));
}

std::wstring SystemErrorText(std::error_code error) {
  return SystemErrorTextFrom(error, FormatSystemMessage, ::GetUserDefaultUILanguage());
}

bool SystemTextInUserLanguage(std::error_code error) { return error.category() == std::system_category(); }

bool IsWriteProtection(std::error_code error) {
  // The raw Windows code is compared too, so the result does not hang on how the library maps it
  // to a portable condition.
  return error == std::errc::read_only_file_system ||
         (error.category() == std::system_category() && error.value() == ERROR_WRITE_PROTECT);
}

}  // namespace kr7314
