#include "service/ManualName.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/DeviceNames.h"
#include "base/Text.h"
#include "platform/OpenDocument.h"

namespace kr7314 {

namespace {

// Unicode's format characters (general category Cf), by range. They change
// how a name is shown without being seen: U+202E shows "manual\u202Efdp.exe"
// as "manualexe.pdf".
constexpr std::array<std::pair<char32_t, char32_t>, 22> kFormatCharacters = {{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

bool IsFormatCharacter(char32_t c) {
  return std::any_of(kFormatCharacters.begin(), kFormatCharacters.end(),
                     [c](const auto& range) { return c >= range.first && c <= range.second; });
}

bool IsControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::wstring DefaultManualName(std::string_view answer) {
  std::size_t start = 0;
  if (answer.size() >= 4) {
    for (std::size_t i = answer.size() - 4 + 1; i-- > 0;) {
      if (answer[i] == '/') {
        start = i + 1;
        break;
      }
    }
  }
  return text::FromUtf8(answer.substr(start));
}

std::wstring ManualFileName(std::wstring_view name) {
  std::wstring plain;
  for (std::size_t i = 0; i < name.size();) {
    const text::CodePoint c = text::CodePointAt(name, i);
    const std::wstring_view units = name.substr(i, c.units);
    i += c.units;
    if (IsControlCharacter(c.value) || IsFormatCharacter(c.value)) continue;
    if (c.value == U'/' || c.value == U'\\' || c.value == U':') {
      plain.clear();
      continue;
    }
    plain += units;
  }
  plain.erase(0, std::min(plain.find_first_not_of(L"-."), plain.size()));
  // Windows drops a name's trailing dots and blanks; what is left must be
  // the name that ends in ".pdf".
  plain.erase(std::min(plain.find_last_not_of(L". ") + 1, plain.size()));
  // A device's name would send the manual to the device on Windows.
  if (plain.empty() || IsWindowsDeviceName(plain)) return std::wstring(kFallbackManualName);
  if (!HasPdfExtension(plain)) plain += L".pdf";
  return plain;
}

}  // namespace kr7314
