#pragma once
// Starting a program with CreateProcessW.
#include <string>
#include <vector>

#include "platform/win32/UniqueHandle.h"

namespace kr7314 {

enum class ProgramLookup {
  ExactPath,   // `program` is a path (relative ones to the working directory)
  SearchPath,  // `program` may be a bare name found on the search path
};

// Starts `program` with `args`; the child shares this process's console and
// standard handles. Gives the process handle, or none when it did not start.
UniqueHandle StartProcess(const std::wstring& program, const std::vector<std::wstring>& args, ProgramLookup lookup);

}  // namespace kr7314
