#include "platform/win32/WinProcess.h"

#include "platform/win32/WinCommandLine.h"

namespace kr7314 {

namespace {

// A standard handle the child can inherit; null when this process has none.
HANDLE InheritableStdHandle(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  // Console handles of older systems are pseudo handles that cannot be marked; the console is shared anyway.
  ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

}  // namespace

UniqueHandle StartProcess(const std::wstring& program, const std::vector<std::wstring>& args, ProgramLookup lookup) {
  std::wstring commandLine = BuildCommandLine(program, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = InheritableStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = InheritableStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = InheritableStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  // With an application name the system opens exactly that file; without one
  // it looks the first word of the command line up on the search path.
  const wchar_t* application = lookup == ProgramLookup::ExactPath ? program.c_str() : nullptr;
  if (!::CreateProcessW(application, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started))
    return UniqueHandle();
  const UniqueHandle thread(started.hThread);
  return UniqueHandle(started.hProcess);
}

}  // namespace kr7314
