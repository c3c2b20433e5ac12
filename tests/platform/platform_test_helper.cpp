// Started by the platform suite: `helper OUTPUT CODE ARGS...` writes ARGS,
// one a line, to OUTPUT as this program read them, and ends with CODE.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ProgramArguments.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = kr7314::ProgramArguments(argc, argv);
  if (args.size() < 2) return 100;
  const std::filesystem::path output(std::u8string(args[0].begin(), args[0].end()));
  const std::filesystem::path partial = output.string() + ".part";
  {
    std::ofstream out(partial, std::ios::binary);
    for (std::size_t i = 2; i < args.size(); ++i) out << args[i] << '\n';
    if (!out) return 101;
  }
  // Whole or not at all: a test that waits for the file never reads half of it.
  std::error_code error;
  std::filesystem::rename(partial, output, error);
  return error ? 102 : std::atoi(args[1].c_str());
}
