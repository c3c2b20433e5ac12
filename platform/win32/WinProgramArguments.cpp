#include <windows.h>
#include <shellapi.h>

#include "base/Text.h"
#include "base/WinApiNames.h"
#include "platform/ProgramArguments.h"
#include "platform/win32/UniqueHandle.h"

namespace kr7314 {

// main's narrow argv is in the ANSI code page; the wide command line keeps
// every character, split by the same rules the C runtime uses.
std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  const LocalMemory<LPWSTR> arguments(::CommandLineToArgvW(::GetCommandLineW(), &count));
  std::vector<std::string> result;
  if (!arguments.get()) return result;
  for (int i = 1; i < count; ++i) result.push_back(text::ToUtf8(arguments.get()[i]));
  return result;
}

}  // namespace kr7314
