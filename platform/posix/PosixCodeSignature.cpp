#include "platform/CodeSignature.h"

namespace kr7314 {

// The kernel's link to the program's own file: it follows a rename.
std::filesystem::path RunningExecutableFile() { return "/proc/self/exe"; }

}  // namespace kr7314
