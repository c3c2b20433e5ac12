#pragma once
// Command lines for CreateProcessW: a program reads its arguments back with
// CommandLineToArgvW (or the C runtime's equal rules), so each argument is
// quoted for those rules.
#include <string>
#include <string_view>
#include <vector>

namespace kr7314 {

// `argument` as one command-line word: unchanged when it needs no quotes,
// else in double quotes with its quotes and the backslashes before them (and
// before the closing quote) escaped.
std::wstring QuoteCommandLineArgument(std::wstring_view argument);

// The program and its arguments, each quoted, separated by single spaces.
std::wstring BuildCommandLine(std::wstring_view program, const std::vector<std::wstring>& args);

}  // namespace kr7314
