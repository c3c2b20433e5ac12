/*
 * Turns the arguments into ProgramOptions in one pass and then checks which of them may stand
 * together. Nothing stops at the first mistake: each one is added to `errors` and parsing goes on,
 * so a caller has to look there before acting on the options. The checks of combinations come
 * after the loop because options may be given in any order. Arguments that match no option are
 * offered to CCustomCommandLineInfo as switches before they count as errors.
 */
#include "app/CommandLine.h"

#include <charconv>
#include <initializer_list>
#include <utility>

#include "base/Text.h"

namespace kr7314 {

bool CCustomCommandLineInfo::ParseParam(const std::wstring& param, bool, bool) {
  if (param == L"b") {
    m_bSwitch = 1;
    return true;
  }
  if (param == L"e") {
    m_eSwitch = 1;
    return true;
  }
  return false;
}

namespace {

std::optional<int> Seconds(const std::string& text) {
  int value = 0;
  // from_chars stops at the first character that is no digit, so the end is compared too: "60s" is
  // refused, as are "0", "86401" and a number too large for int.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > kLongestMessageTimeoutSeconds)
    return std::nullopt;
  return value;
}

// Each of `others` that was given is a usage error of `kind`.
void RefuseAlongside(ProgramOptions& options, UsageError::Kind kind,
                     std::initializer_list<std::pair<bool, const char*>> others) {
  // One error for each option given: `--check --manual b` yields two, for "--manual" and "b". A
  // pair of modes is listed under only one of them, so `--history --wifi` is reported once, as
  // WithWiFi.
  for (const auto& [given, name] : others)
    if (given) options.errors.push_back({kind, name});
}

}  // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
  ProgramOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves the loop's own index, so the value is not parsed again as an argument. It takes
    // whatever comes next, even text with a leading dash; with nothing left it records the error
    // and the option stays unset.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 < args.size()) return args[++i];
      options.errors.push_back({UsageError::Kind::MissingValue, arg});
      return std::nullopt;
    };
    // "/?" and "-?" are how Windows programs are asked for help.
    if (arg == "--help" || arg == "-h" || arg == "/?" || arg == "-?") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--console") {
      options.console = true;
    } else if (arg == "--manual") {
      options.manual = true;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "--forget-credentials") {
      options.forgetCredentials = true;
    } else if (arg == "--wifi") {
      options.wifi = true;
    } else if (arg == "--history") {
      // Set before any count is read, so a bad count still leaves the history asked for and the
      // checks after the loop still apply.
      options.historyRuns = kDefaultHistoryRuns;
      // The count is optional: only a following argument that starts with a digit is one.
      if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] >= '0' && args[i + 1][0] <= '9') {
        // Consumed even when it proves bad: "5x" gives one BadHistoryCount and no stray argument
        // besides. In `--history b` the "b" is left for the next turn and parsed as the switch.
        const std::string& count = args[++i];
        std::size_t runs = 0;
        const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), runs);
        if (ec != std::errc() || end != count.data() + count.size() || runs < 1 || runs > kMostHistoryRuns)
          options.errors.push_back({UsageError::Kind::BadHistoryCount, count});
        else
          options.historyRuns = runs;
      }
    } else if (arg == "--card") {
      if (auto folder = value()) options.cardFolder = std::move(folder);
    } else if (arg == "--save-to") {
      if (auto path = value()) options.saveTo = std::move(path);
    } else if (arg == "--message-timeout") {
      // A bad value leaves the default timeout in place beside the error.
      if (auto seconds = value()) {
        if (const auto parsed = Seconds(*seconds))
          options.messageTimeoutSeconds = *parsed;
        else
          options.errors.push_back({UsageError::Kind::BadMessageTimeout, *seconds});
      }
    } else {
      std::wstring text = text::FromUtf8(arg);
      const bool isFlag = !text.empty() && (text[0] == L'-' || text[0] == L'/');
      // One character only: "b", "-b" and "/b" all reach ParseParam as "b", while "--b" arrives as
      // "-b" and is refused.
      if (isFlag) text.erase(0, 1);
      if (!options.switches.ParseParam(text, isFlag, i + 1 == args.size())) {
        const bool looksLikeOption = !arg.empty() && (arg[0] == '-' || arg[0] == '/');
        // Reports the argument as typed, with its dash or slash: "-x" is an unknown option, "x"
        // and an empty argument are unexpected ones.
        options.errors.push_back(
            {looksLikeOption ? UsageError::Kind::UnknownOption : UsageError::Kind::UnexpectedArgument, arg});
      }
    }
  }
  // A check writes nothing and does nothing else: what would contradict it is refused.
  if (options.check)
    RefuseAlongside(options, UsageError::Kind::WithCheck,
                    {{options.forgetCredentials, "--forget-credentials"},
                     {options.manual, "--manual"},
                     {options.saveTo.has_value(), "--save-to"},
                     {options.switches.m_bSwitch != 0, "b"},
                     {options.switches.m_eSwitch != 0, "e"}});
  // The history is only shown: an option that asks for a run would be lost.
  if (options.historyRuns)
    RefuseAlongside(options, UsageError::Kind::WithHistory,
                    {{options.console, "--console"},
                     {options.check, "--check"},
                     {options.manual, "--manual"},
                     {options.forgetCredentials, "--forget-credentials"},
                     {options.cardFolder.has_value(), "--card"},
                     {options.switches.m_bSwitch != 0, "b"},
                     {options.switches.m_eSwitch != 0, "e"}});
  // The WiFi settings are edited and nothing else: an option that asks for a run would be lost.
  if (options.wifi)
    RefuseAlongside(options, UsageError::Kind::WithWiFi,
                    {{options.check, "--check"},
                     {options.manual, "--manual"},
                     {options.forgetCredentials, "--forget-credentials"},
                     {options.historyRuns.has_value(), "--history"},
                     {options.switches.m_bSwitch != 0, "b"},
                     {options.switches.m_eSwitch != 0, "e"}});
  // Independent of the checks above, so `--check --save-to F` collects two errors.
  if (options.saveTo && !options.manual) options.errors.push_back({UsageError::Kind::SaveToWithoutManual, "--save-to"});
  return options;
}

}  // namespace kr7314
