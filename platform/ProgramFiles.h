#pragma once
// The program's own files in the working directory, and starting a program.
// Names are relative to the working directory.
#include <optional>
#include <string>
#include <vector>

namespace kr7314 {

// Renames `from` to `to`; fails, changing nothing, when `to` exists.
bool RenameWithoutReplacing(const std::string& from, const std::string& to);
bool DeleteProgramFile(const std::string& name);
// Lets whoever may read the file run it (where the system marks files so).
bool MakeExecutable(const std::string& name);

// Starts `program` with `args` (not through a shell) and does not wait for it.
bool StartProgram(const std::string& program, const std::vector<std::string>& args);
// Starts `program` with `args`, sharing this terminal, and waits for it; its
// exit status (on POSIX 128 + the signal when a signal ended it), or nothing
// when it could not be started.
std::optional<int> RunProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace kr7314
