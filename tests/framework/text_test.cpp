#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "base/Text.h"

namespace kr7314 {

namespace {

TEST(Text, Utf8RoundTrip) {
  const std::wstring samples[] = {L"", L"abc", L"ｱｯﾌﾟﾃﾞｰﾄ", L"終了 & = + % ü", L"\U0001F600x"};
  for (const auto& s : samples) {
    EXPECT_EQ(text::FromUtf8(text::ToUtf8(s)), s);
    EXPECT_EQ(text::FromUtf8Strict(text::ToUtf8(s)), s);
  }
  EXPECT_EQ(text::ToUtf8(L"終"), "\xE7\xB5\x82");
}

TEST(Text, MalformedUtf8) {
  for (const char* bad : {"\xFF", "\xC3", "\xE7\xB5", "\xC0\xAF" /* overlong */, "\xED\xA0\x80" /* surrogate */}) {
    EXPECT_FALSE(text::FromUtf8Strict(bad).has_value()) << bad;
    EXPECT_NE(text::FromUtf8(bad).find(L'\uFFFD'), std::wstring::npos);
  }
  EXPECT_EQ(text::FromUtf8("a\xFF" "b"), L"a\uFFFDb");
}

// A name from outside (the service's list, the card) never throws on its way
// to or from a path: POSIX keeps its bytes, Windows (wide names) shows what it
// cannot convert as U+FFFD.
TEST(Text, PathsFromAnyNameNeverThrow) {
  for (const char* name : {"\xFF.bin", "sub/\xC3", "\xED\xA0\x80.txt", "ok-\xE6\x97\xA5"}) {
    std::filesystem::path path;
    EXPECT_NO_THROW(path = text::PathFromUtf8(name)) << name;
    EXPECT_NO_THROW(text::PathToWide(path)) << name;
#ifdef _WIN32
    EXPECT_EQ(text::PathToUtf8(path), text::ToUtf8(text::FromUtf8(name)));
#else
    EXPECT_EQ(text::PathToUtf8(path), name);
#endif
  }
#ifdef _WIN32
  // A lone surrogate, which Windows' file systems allow in a name.
  const std::filesystem::path lone(std::wstring(L"a\xD800" L"b.log"));
  std::string utf8;
  EXPECT_NO_THROW(utf8 = text::PathToUtf8(lone));
  EXPECT_EQ(utf8, "a\xEF\xBF\xBD" "b.log");
  EXPECT_EQ(text::PathToWide(lone), lone.native());
  EXPECT_EQ(text::PathFromWide(L"x\xDC00").native(), std::wstring(L"x\xDC00"));
#endif
}

TEST(Text, Format) {
  EXPECT_EQ(text::Format(L"%s software update (v%s)", {L"KR7314", L"306"}), L"KR7314 software update (v306)");
  EXPECT_EQ(text::Format(L"%d/%d", {3, 10}), L"3/10");
  EXPECT_EQ(text::Format(L"100%% %d", {-5}), L"100% -5");
  EXPECT_EQ(text::Format(L"%s (#2)", {L"x"}), L"x (#2)");
  EXPECT_EQ(text::Format(L"%d missing", {}), L"%d missing");
  // Sizes and byte counts are unsigned 64-bit numbers, shown whole.
  EXPECT_EQ(text::Format(L" - %d bytes OK", {std::uint64_t{2147483648}}), L" - 2147483648 bytes OK");
  EXPECT_EQ(text::Format(L"%d", {std::uint64_t{4294967295}}), L"4294967295");
  EXPECT_EQ(text::Format(L"%d", {std::uint64_t{UINT64_MAX}}), L"18446744073709551615");
  EXPECT_EQ(text::Format(L"%d of %s", {std::uint64_t{0}, L"x"}), L"0 of x");
}

// Keys, nonces and signatures travel as hex: every byte value both ways, and
// a text of another length or with a non-digit is no value at all.
TEST(Text, Hex) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string hex = text::HexOf(all);
  EXPECT_EQ(hex.substr(0, 6), "000102");
  EXPECT_EQ(hex.substr(hex.size() - 4), "feff");
  EXPECT_EQ(text::BytesFromHex(hex, all.size()), all);
  EXPECT_EQ(text::BytesFromHex("ABcd", 2), std::string("\xAB\xCD"));
  EXPECT_EQ(text::BytesFromHex("", 0), std::string());
  const std::pair<const char*, std::size_t> bad[] = {{"abc", 1}, {"abcdef", 2}, {"0g", 1}, {"a ", 1}, {" a", 1}, {"-1", 1}};
  for (const auto& [digits, count] : bad) EXPECT_FALSE(text::BytesFromHex(digits, count)) << digits;
}

}  // namespace

}  // namespace kr7314
