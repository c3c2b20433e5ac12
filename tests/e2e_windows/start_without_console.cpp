// Starts a program as Explorer or a shortcut does: no console to attach to,
// no standard streams. Waits for it (at most the given seconds) and ends with
// its exit status; 255 when it could not be started or did not end in time.
// Usage: start_without_console SECONDS PROGRAM [ARGUMENT...]
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/WinCommandLine.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!args || count < 3) return 255;
  const DWORD seconds = static_cast<DWORD>(std::wcstoul(args[1], nullptr, 10));
  std::wstring commandLine = kr7314::BuildCommandLine(args[2], std::vector<std::wstring>(args + 3, args + count));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and all three left null: no streams
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(args[2], commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                        &startup, &process))
    return 255;
  ::CloseHandle(process.hThread);
  DWORD status = 255;
  if (::WaitForSingleObject(process.hProcess, seconds * 1000) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process.hProcess, &status))
    status = 255;
  ::CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
