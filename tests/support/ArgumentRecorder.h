#pragma once
// The suite's argument recorder (argument_recorder.cpp), built beside the
// suite as KR7314_RECORDER_NAME: copied to where the client expects a program
// (a new client, a viewer), it records the arguments it was started with. A
// real program on both platforms, so no shell or script interpreter is involved.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "base/Text.h"
#include "platform/ProgramPath.h"
#include "tests/support/CardFixture.h"

namespace kr7314::testing_support {

// Puts a runnable copy of the recorder at `program`.
inline void InstallArgumentRecorder(const std::filesystem::path& program) {
  namespace fs = std::filesystem;
  const fs::path recorder = text::PathFromWide(RunningProgramPath()).parent_path() / KR7314_RECORDER_NAME;
  fs::copy_file(recorder, program, fs::copy_options::overwrite_existing);
  fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
}

// The file the recorder at `program` writes its arguments to, one a line.
inline std::filesystem::path RecordedArgumentsFile(const std::filesystem::path& program) {
  std::filesystem::path file = program;
  file.replace_extension(".args");
  return file;
}

// Waits up to `limit` for the recorder at `program` to have run; its
// arguments, one a line, or nothing when it did not run in time.
inline std::optional<std::string> WaitForRecordedArguments(const std::filesystem::path& program,
                                                           std::chrono::milliseconds limit) {
  const std::filesystem::path file = RecordedArgumentsFile(program);
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    // Under wine a file just renamed into place can read empty for a moment:
    // arguments are recorded one a line, so an empty read is read again.
    if (std::filesystem::exists(file)) {
      if (std::string recorded = ReadFile(file); !recorded.empty()) return recorded;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (std::filesystem::exists(file)) return ReadFile(file);
  return std::nullopt;
}

}  // namespace kr7314::testing_support
