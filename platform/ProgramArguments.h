#pragma once
// The program's command line as UTF-8 texts, without the program's own name.
#include <string>
#include <vector>

namespace kr7314 {

// POSIX hands main its arguments as the bytes typed; Windows hands main
// narrow ones in the system's code page, so there the wide command line is
// read again instead of `argv`.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace kr7314
