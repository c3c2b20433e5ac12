#pragma once
// The user's interface language as a 16-bit language identifier
// (0x0411 Japanese, 0x0409 English, ...).
#include <cstdint>

namespace kr7314 {

std::uint16_t QueryUserUiLanguage();

}  // namespace kr7314
