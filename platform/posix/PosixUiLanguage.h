#pragma once
// How POSIX systems name the user's interface language: a locale environment.
#include <cstdint>
#include <functional>

namespace kr7314 {

// The language identifier QueryUserUiLanguage gives for the environment read
// through `getenv` (gettext's order: LANGUAGE unless the locale is C/POSIX,
// then LC_ALL, LC_MESSAGES, LANG).
std::uint16_t UiLanguageFromEnvironment(const std::function<const char*(const char*)>& getenv);

}  // namespace kr7314
