#pragma once
// The program's command line: the switches "e" and "b" (each also with one
// leading "/" or "-"), and the options of this build ("--console",
// "--card DIR", "--manual", "--save-to PATH").
#include <optional>
#include <string>
#include <vector>

namespace kr7314 {

class CCustomCommandLineInfo {
 public:
  // Called once per argument with the text left after one switch character
  // was removed. Only the text is looked at: exact, case-sensitive, whole.
  void ParseParam(const std::wstring& param, bool isFlag, bool isLast);

  std::int32_t m_eSwitch = 0;
  std::int32_t m_bSwitch = 0;
};

struct ProgramOptions {
  CCustomCommandLineInfo switches;
  bool console = false;
  bool manual = false;
  std::optional<std::string> cardFolder;
  std::optional<std::string> saveTo;
  std::vector<std::string> errors;  // options given without their value
};

// Splits `args` (without the program's name) into our options and the switches.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);

}  // namespace kr7314
