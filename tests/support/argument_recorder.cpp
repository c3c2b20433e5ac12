// A program that suites start in place of another (a new client, a viewer):
// it writes the arguments it was given, one a line, to NAME.args beside its
// own file (NAME: its file name without extension) and ends with 0.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/Text.h"
#include "platform/ProgramArguments.h"
#include "platform/ProgramPath.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = kr7314::ProgramArguments(argc, argv);
  const std::wstring self = kr7314::RunningProgramPath();
  if (self.empty()) return 100;
  std::filesystem::path output = kr7314::text::PathFromWide(self);
  output.replace_extension(".args");
  std::filesystem::path partial = output;
  partial += ".part";
  {
    std::ofstream out(partial, std::ios::binary);
    for (const auto& arg : args) out << arg << '\n';
    if (!out) return 101;
  }
  // Whole or not at all: a test that waits for the file never reads half of it.
  std::error_code error;
  std::filesystem::rename(partial, output, error);
  return error ? 102 : 0;
}
