#include "platform/CodeSignature.h"
#include "platform/ProgramPath.h"

namespace kr7314 {

// The path the program was started from. Windows does not let a running
// program's file be replaced, only renamed, and the client verifies a new
// client before it renames anything.
std::filesystem::path RunningExecutableFile() { return RunningProgramPath(); }

}  // namespace kr7314
