#include "platform/SystemErrors.h"

namespace kr7314 {

std::wstring TrimErrorText(std::wstring text) {
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.' ||
                           text.back() == L'\u3002'))
    text.pop_back();
  return text;
}

}  // namespace kr7314
