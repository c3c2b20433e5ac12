// UTF-8 and wide text: well-formed UTF-8 goes to wide text and back
// unchanged, malformed bytes become U+FFFD and never anything invalid, wide
// text of any values comes back from UTF-8 with only its invalid characters
// replaced, and paths keep every character.
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "base/Text.h"

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

bool IsScalarValue(std::uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Wide text as it should come back from UTF-8: invalid values replaced. Where
// wchar_t is UTF-16 a valid surrogate pair stays and a lone half is replaced.
std::wstring Sanitized(const std::wstring& wide) {
  std::wstring out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto c = static_cast<std::uint32_t>(wide[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
        const auto low = static_cast<std::uint32_t>(wide[i + 1]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          out += wide.substr(i, 2);
          ++i;
          continue;
        }
      }
    }
    out.push_back(IsScalarValue(c) ? wide[i] : kReplacement);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kr7314;
  const std::string_view bytes = fuzz::Bytes(data, size);

  const std::wstring lenient = text::FromUtf8(bytes);
  const std::string reencoded = text::ToUtf8(lenient);
  FUZZ_CHECK(text::FromUtf8Strict(reencoded) == lenient);  // always well-formed, and stable
  FUZZ_CHECK(lenient.size() <= size);
  if (const auto strict = text::FromUtf8Strict(bytes)) {
    FUZZ_CHECK(*strict == lenient);
    FUZZ_CHECK(reencoded == bytes);
    FUZZ_CHECK(text::PathToUtf8(text::PathFromUtf8(bytes)) == bytes);
  } else {
    FUZZ_CHECK(lenient.find(kReplacement) != std::wstring::npos);
  }

  // The same bytes as wide characters of any value.
  std::wstring wide(size / sizeof(wchar_t), L'\0');
  std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
  const std::string utf8 = text::ToUtf8(wide);
  FUZZ_CHECK(text::FromUtf8Strict(utf8) == Sanitized(wide));
  FUZZ_CHECK(text::PathToWide(text::PathFromWide(wide)) == Sanitized(wide));

  // Catalogue formatting with text from anywhere: a text without '%' is kept.
  const std::wstring formatted = text::Format(lenient, {L"name", 58});
  if (lenient.find(L'%') == std::wstring::npos) FUZZ_CHECK(formatted == lenient);
  return 0;
}
