#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/WinApiNames.h"
#include "platform/SystemErrors.h"
#include "platform/win32/WinSystemErrors.h"

namespace kr7314 {

namespace {

// A Japanese Windows: its messages for the two errors the card meets most,
// in UTF-16 as FormatMessageW gives them; none in any other language.
std::vector<std::pair<unsigned long, unsigned short>> asked;
std::wstring JapaneseSystem(unsigned long code, unsigned short language) {
  asked.emplace_back(code, language);
  if (language != 0x0411) return {};
  if (code == ERROR_ACCESS_DENIED) return L"アクセスが拒否されました。\r\n";
  if (code == ERROR_DISK_FULL) return L"ディスクに十分な空き領域がありません。\r\n";
  return {};
}
std::wstring EnglishOnlySystem(unsigned long code, unsigned short language) {
  asked.emplace_back(code, language);
  return language == 0 ? L"Access is denied.\r\n" + std::to_wstring(code) : std::wstring();
}

TEST(WinSystemErrorsTest, TheSystemsUtf16TextArrivesUnchangedInTheUsersLanguage) {
  asked.clear();
  const std::error_code denied(ERROR_ACCESS_DENIED, std::system_category());
  EXPECT_EQ(SystemErrorTextFrom(denied, JapaneseSystem, 0x0411), L"アクセスが拒否されました");
  EXPECT_EQ(SystemErrorTextFrom({ERROR_DISK_FULL, std::system_category()}, JapaneseSystem, 0x0411),
            L"ディスクに十分な空き領域がありません");
  EXPECT_EQ(asked.front(), std::make_pair(static_cast<unsigned long>(ERROR_ACCESS_DENIED),
                                          static_cast<unsigned short>(0x0411)));
  // A system without the user's language answers in its own.
  asked.clear();
  EXPECT_EQ(SystemErrorTextFrom(denied, EnglishOnlySystem, 0x0411), L"Access is denied.\r\n5");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].second, 0);
}

TEST(WinSystemErrorsTest, TheRealSystemAndTheCLibraryBothGiveText) {
  const std::wstring denied = SystemErrorText({ERROR_ACCESS_DENIED, std::system_category()});
  EXPECT_FALSE(denied.empty());
  EXPECT_NE(denied.back(), L'\n');
  EXPECT_NE(denied.back(), L'.');
  EXPECT_EQ(denied, TrimErrorText(FormatSystemMessage(ERROR_ACCESS_DENIED, 0)));
  // errno values (std::filesystem, the C library) are no system message ids.
  EXPECT_EQ(SystemErrorText(std::make_error_code(std::errc::no_space_on_device)),
            TrimErrorText(L"No space left on device"));
  EXPECT_FALSE(SystemErrorText({}).empty());
}

}  // namespace

}  // namespace kr7314
