#include <windows.h>

#include "base/Text.h"
#include "base/WinApiNames.h"
#include "platform/ProgramFiles.h"
#include "platform/win32/WinProcess.h"

namespace kr7314 {

namespace {

std::vector<std::wstring> WideArguments(const std::vector<std::string>& args) {
  std::vector<std::wstring> wide;
  for (const auto& arg : args) wide.push_back(text::FromUtf8(arg));
  return wide;
}

}  // namespace

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  return ::MoveFileExW(text::FromUtf8(from).c_str(), text::FromUtf8(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool DeleteProgramFile(const std::string& name) { return ::DeleteFileW(text::FromUtf8(name).c_str()) != 0; }

// Windows runs any file it can read: nothing to mark, as long as it is there.
bool MakeExecutable(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesW(text::FromUtf8(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool StartProgram(const std::string& program, const std::vector<std::string>& args) {
  // Not waited for; closing our handle leaves the program running.
  return StartProcess(text::FromUtf8(program), WideArguments(args), ProgramLookup::ExactPath).valid();
}

std::optional<int> RunProgram(const std::string& program, const std::vector<std::string>& args) {
  const UniqueHandle process = StartProcess(text::FromUtf8(program), WideArguments(args), ProgramLookup::ExactPath);
  if (!process.valid()) return std::nullopt;
  DWORD code = 0;
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process.get(), &code))
    return std::nullopt;
  return static_cast<int>(code);
}

}  // namespace kr7314
