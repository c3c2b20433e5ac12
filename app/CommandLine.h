#pragma once
// The program's command line: the switches "e" and "b" (each also with one
// leading "/" or "-"), and the options of this build.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kr7314 {

class CCustomCommandLineInfo {
 public:
  // Called once per argument with the text left after one switch character
  // was removed. Only the text is looked at: exact, case-sensitive, whole.
  // Gives whether the argument was one of the switches.
  bool ParseParam(const std::wstring& param, bool isFlag, bool isLast);

  std::int32_t m_eSwitch = 0;
  std::int32_t m_bSwitch = 0;
};

inline constexpr int kLongestMessageTimeoutSeconds = 24 * 60 * 60;
inline constexpr std::size_t kDefaultHistoryRuns = 20;
inline constexpr std::size_t kMostHistoryRuns = 100000;

// A command line the program refuses, told in the user's language by Usage.
struct UsageError {
  enum class Kind {
    MissingValue,       // `argument` is the option that needs one
    BadMessageTimeout,  // `argument` is the value given
    UnknownOption,
    UnexpectedArgument,
    BadHistoryCount,  // `argument` is the value given
    WithCheck,        // `argument` (an option or switch) does not go with --check
    WithHistory,      // `argument` (an option or switch) does not go with --history
    SaveToWithoutManual,
    WithWiFi,  // `argument` (an option or switch) does not go with --wifi
  };
  Kind kind;
  std::string argument;
};

struct ProgramOptions {
  CCustomCommandLineInfo switches;
  bool help = false;               // --help, -h
  bool version = false;            // --version
  bool console = false;            // --console
  bool manual = false;             // --manual
  bool check = false;              // --check
  bool forgetCredentials = false;  // --forget-credentials
  bool wifi = false;               // --wifi: edit the unit's WiFi settings
  // --history [N]: print the last N runs (the default when no N follows).
  std::optional<std::size_t> historyRuns;
  std::optional<std::string> cardFolder;  // --card DIR: the user named the card
  std::optional<std::string> saveTo;      // --save-to PATH
  // --message-timeout SECONDS: how long a batch run's message box waits for
  // an answer before it closes by itself.
  int messageTimeoutSeconds = 60;
  // One each: an unknown option, a stray argument, a missing or bad value.
  std::vector<UsageError> errors;
};

// Splits `args` (without the program's name) into our options and the switches.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);

}  // namespace kr7314
