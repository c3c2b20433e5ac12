#pragma once
// Conversions between the program's wide text and UTF-8 (request bodies, URLs,
// files on the card). Invalid input never throws: undecodable bytes become
// U+FFFD and lone surrogates are encoded as U+FFFD.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kr7314 {

namespace text {

std::string ToUtf8(std::wstring_view wide);
std::wstring FromUtf8(std::string_view utf8);

// Strict decoding: no value when the bytes are not well-formed UTF-8.
std::optional<std::wstring> FromUtf8Strict(std::string_view utf8);

// File paths from and to UTF-8. A narrow std::string given to
// std::filesystem::path (or a stream) is taken in the system's code page on
// Windows, which garbles every name outside it; these keep every character.
// They never throw: on POSIX a path is its bytes; on Windows bytes that are
// not UTF-8 and a lone surrogate in a name become U+FFFD in the other form.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);
// The same for wide text (on POSIX the path's own wide conversion follows the
// process locale, which may be C).
std::filesystem::path PathFromWide(std::wstring_view wide);
std::wstring PathToWide(const std::filesystem::path& path);

// printf-style formatting of catalogue texts that hold %s and %d.
// Only %s (wide text), %d (a number) and %% are understood; anything else is copied.
// A size or byte count is given as std::uint64_t: sizes reach 4 GiB - 1, and
// through an int every one from 2 GiB on would read negative.
struct FormatArg {
  enum class Kind { Text, Int, Unsigned };
  FormatArg(std::wstring_view s) : kind(Kind::Text), textValue(s) {}
  FormatArg(const wchar_t* s) : kind(Kind::Text), textValue(s) {}
  FormatArg(int v) : kind(Kind::Int), intValue(v) {}
  FormatArg(std::uint64_t v) : kind(Kind::Unsigned), unsignedValue(v) {}
  Kind kind;
  std::wstring_view textValue;
  int intValue = 0;
  std::uint64_t unsignedValue = 0;
};
std::wstring Format(std::wstring_view format, std::initializer_list<FormatArg> args);

// `bytes` as hex digits, two a byte, lower case.
std::string HexOf(std::string_view bytes);
// The `count` bytes that 2 x `count` hex digits (either case) spell; nothing
// for any other text.
std::optional<std::string> BytesFromHex(std::string_view hex, std::size_t count);

// One character of wide text: its code point and how many wchar_t it takes
// (two for a surrogate pair where wchar_t has 16 bits; a lone half stands
// for itself).
struct CodePoint {
  char32_t value;
  std::size_t units;
};
// The character that begins at `i` (< text.size()).
CodePoint CodePointAt(std::wstring_view text, std::size_t i);

}  // namespace text

}  // namespace kr7314
