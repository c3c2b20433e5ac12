#include "platform/win32/WinCommandLine.h"

namespace kr7314 {

std::wstring QuoteCommandLineArgument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(argument);
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there they are doubled and the
    // quote escaped; elsewhere they stand for themselves.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring BuildCommandLine(std::wstring_view program, const std::vector<std::wstring>& args) {
  // The program name is read without backslash escapes: quote it plainly.
  std::wstring line = L"\"" + std::wstring(program) + L"\"";
  for (const auto& arg : args) line += L" " + QuoteCommandLineArgument(arg);
  return line;
}

}  // namespace kr7314
