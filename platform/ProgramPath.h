#pragma once
#include <string>

// Full path of the running program file; empty when it cannot be found.
std::wstring RunningProgramPath();
