#pragma once
// The user's interface language as a 16-bit language identifier
// (0x0411 Japanese, 0x0409 English, ...).
#include <cstdint>
#include <functional>

std::uint16_t QueryUserUiLanguage();

// The same decision from a locale environment, read through `getenv`
// (gettext's order: LANGUAGE unless the locale is C/POSIX, then LC_ALL,
// LC_MESSAGES, LANG).
std::uint16_t UiLanguageFromEnvironment(const std::function<const char*(const char*)>& getenv);
