#pragma once
#include <string>

namespace kr7314 {

// Full path of the running program file; empty when it cannot be found.
std::wstring RunningProgramPath();

}  // namespace kr7314
