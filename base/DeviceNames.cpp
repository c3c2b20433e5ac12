#include "base/DeviceNames.h"

#include <algorithm>
#include <array>
#include <string>

namespace kr7314 {

namespace {

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool IsPortDigit(wchar_t c) {
  // Windows counts the superscripts among the digits of a port's name.
  return (c >= L'0' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3';
}

}  // namespace

bool IsWindowsDeviceName(std::wstring_view name) {
  // The device is named by what comes before the extension (or a stream's
  // ':'), without the blanks Windows drops there.
  std::wstring_view stem = name.substr(0, name.find_first_of(L".:"));
  while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
  std::wstring upper(stem);
  std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
  static constexpr std::array<std::wstring_view, 6> kDevices = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  if (std::find(kDevices.begin(), kDevices.end(), upper) != kDevices.end()) return true;
  return upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT")) && IsPortDigit(upper[3]);
}

}  // namespace kr7314
