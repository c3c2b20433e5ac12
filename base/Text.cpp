/*
 * Converts between wide text and UTF-8, fills in catalogue texts and writes bytes as hex and back.
 * The conversions meet at the code point: DecodeOne and AppendWide lead to wide text, the joining
 * of surrogate pairs and AppendUtf8 lead to UTF-8. The lenient and the strict decoding share
 * DecodeOne and differ only in what they do when it finds a fault. Surrogates are joined and split
 * only where wchar_t has 16 bits, which is settled at compile time.
 */
#include "base/Text.h"

#include <cstdint>

namespace kr7314 {

namespace text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Whatever value comes in, the output stays well-formed, since surrogates and values past U+10FFFF
// are swapped for U+FFFD first. The lead byte gives the length and each byte after it carries six
// bits: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendWide(std::wstring& out, char32_t cp) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (cp >= 0x10000) {
      // The remaining 20 bits are split in halves: U+1F600 leaves 0xF600, which gives D83D and
      // DE00.
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
      return;
    }
  }
  out.push_back(static_cast<wchar_t>(cp));
}

// Decodes one code point at s[i]; advances i. Returns nullopt on malformed input
// (i then points past the offending lead byte).
std::optional<char32_t> DecodeOne(std::string_view s, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i++]);
  if (lead < 0x80) return lead;
  int extra;
  char32_t cp;
  // The smallest value that needs this many bytes. The check at the end uses it to refuse overlong
  // forms, such as C0 80 for zero.
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
    minimum = 0x10000;
  } else {
    // A stray continuation byte or a lead of F8 and above. The index has already moved on, so a
    // caller's loop cannot stall here.
    return std::nullopt;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) return std::nullopt;
    const auto c = static_cast<unsigned char>(s[i]);
    // The unfitting byte is not consumed, as it may begin the next character: E2 41 reads as one
    // fault and then "A".
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
    ++i;
  }
  // Bytes of the right shape can still spell a forbidden value. They are all consumed by now, so
  // ED A0 80, a surrogate, counts as one fault and not three.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

}  // namespace

std::string ToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = static_cast<char32_t>(wide[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      // Only a high half followed directly by a low one is joined: D83D DE00 gives U+1F600. A lone
      // half goes on unchanged, and AppendUtf8 replaces it.
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
        const char32_t low = static_cast<char32_t>(wide[i + 1]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::wstring FromUtf8(std::string_view utf8) {
  std::wstring out;
  // Enough for any input, since no byte yields more than one wchar_t: four bytes make at most two.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto cp = DecodeOne(utf8, i);
    AppendWide(out, cp.value_or(kReplacement));
  }
  return out;
}

// std::filesystem converts between its native form and UTF-8 itself and
// throws on what it cannot convert (a name that is not UTF-8, a lone
// surrogate in a Windows name). These use this file's own conversions, which
// never throw: a path is wide text on Windows and bytes elsewhere.
#ifdef _WIN32
std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(FromUtf8(utf8)); }
std::string PathToUtf8(const std::filesystem::path& path) { return ToUtf8(path.native()); }
std::filesystem::path PathFromWide(std::wstring_view wide) { return std::filesystem::path(std::wstring(wide)); }
std::wstring PathToWide(const std::filesystem::path& path) { return path.native(); }
#else
std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }
std::string PathToUtf8(const std::filesystem::path& path) { return path.native(); }
std::filesystem::path PathFromWide(std::wstring_view wide) { return PathFromUtf8(ToUtf8(wide)); }
// Bytes that are not UTF-8 become U+FFFD here, so the wide form of such a name does not lead back
// to the same path.
std::wstring PathToWide(const std::filesystem::path& path) { return FromUtf8(path.native()); }
#endif

std::optional<std::wstring> FromUtf8Strict(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto cp = DecodeOne(utf8, i);
    // One fault discards everything decoded so far; no partial text is returned.
    if (!cp) return std::nullopt;
    AppendWide(out, *cp);
  }
  return out;
}

// Each %s or %d takes the next argument in order. Inserted text is not scanned again, so a %
// inside a path is copied as it stands.
std::wstring Format(std::wstring_view format, std::initializer_list<FormatArg> args) {
  std::wstring out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const wchar_t c = format[i];
    if (c != L'%' || i + 1 >= format.size()) {
      out.push_back(c);
      continue;
    }
    const wchar_t conversion = format[i + 1];
    if (conversion == L'%') {
      out.push_back(L'%');
      ++i;
    } else if ((conversion == L's' || conversion == L'd') && next != args.end()) {
      // An argument whose kind does not fit its placeholder writes nothing but is still used up,
      // which keeps the later ones in their places.
      if (conversion == L's' && next->kind == FormatArg::Kind::Text) {
        out.append(next->textValue);
      } else if (conversion == L'd' && next->kind == FormatArg::Kind::Int) {
        out.append(std::to_wstring(next->intValue));
      } else if (conversion == L'd' && next->kind == FormatArg::Kind::Unsigned) {
        out.append(std::to_wstring(next->unsignedValue));
      }
      ++next;
      ++i;
    } else {
      // Only the % is copied here; the character after it follows in the next round. This also
      // leaves a %d visible when the arguments have run out.
      out.push_back(c);
    }
  }
  return out;
}

// Pairs are joined by the same rule as in ToUtf8. To walk a text, advance by `units`, or the low
// half is read again as a character.
CodePoint CodePointAt(std::wstring_view text, std::size_t i) {
  const auto c = static_cast<char32_t>(text[i]);
  if constexpr (sizeof(wchar_t) == 2) {
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      const auto low = static_cast<char32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) return {0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), 2};
    }
  }
  return {c, 1};
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // A plain char may be negative from 0x80 on, and the shift would then give a negative index.
    const auto b = static_cast<unsigned char>(c);
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0xF]);
  }
  return hex;
}

std::optional<std::string> BytesFromHex(std::string_view hex, std::size_t count) {
  // Checked first, so that both digits of every pair below exist. With a count of 0 an empty text
  // gives an empty string, which is still a value.
  if (hex.size() != count * 2) return std::nullopt;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const int hi = nibble(hex[2 * i]);
    const int lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high one: "af" gives 10 * 16 + 15 = 175.
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

}  // namespace text

}  // namespace kr7314
