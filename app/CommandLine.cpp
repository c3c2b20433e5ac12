#include "app/CommandLine.h"

#include "base/Text.h"

namespace kr7314 {

void CCustomCommandLineInfo::ParseParam(const std::wstring& param, bool, bool) {
  if (param == L"b") {
    m_bSwitch = 1;
  } else if (param == L"e") {
    m_eSwitch = 1;
  }
}

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
  ProgramOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::optional<std::string>& target) {
      if (i + 1 < args.size()) {
        target = args[++i];
      } else {
        options.errors.push_back(arg + " needs a value");
      }
    };
    if (arg == "--console") {
      options.console = true;
    } else if (arg == "--manual") {
      options.manual = true;
    } else if (arg == "--card") {
      value(options.cardFolder);
    } else if (arg == "--save-to") {
      value(options.saveTo);
    } else {
      std::wstring text = text::FromUtf8(arg);
      const bool isFlag = !text.empty() && (text[0] == L'-' || text[0] == L'/');
      if (isFlag) text.erase(0, 1);
      options.switches.ParseParam(text, isFlag, i + 1 == args.size());
    }
  }
  return options;
}

}  // namespace kr7314
