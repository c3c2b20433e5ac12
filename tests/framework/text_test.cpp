#include <gtest/gtest.h>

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

TEST(Text, Format) {
  EXPECT_EQ(text::Format(L"%s software update (v%s)", {L"KR7314", L"306"}), L"KR7314 software update (v306)");
  EXPECT_EQ(text::Format(L"%d/%d", {3, 10}), L"3/10");
  EXPECT_EQ(text::Format(L"100%% %d", {-5}), L"100% -5");
  EXPECT_EQ(text::Format(L"%s (#2)", {L"x"}), L"x (#2)");
  EXPECT_EQ(text::Format(L"%d missing", {}), L"%d missing");
}

}  // namespace

}  // namespace kr7314
