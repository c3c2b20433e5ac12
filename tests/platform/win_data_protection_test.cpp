#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/WinApiNames.h"
#include "platform/DataProtection.h"

namespace kr7314 {

namespace {

TEST(WinDataProtectionTest, RoundTripOfTheUsersBytes) {
  for (const std::string& plain : {std::string("hunter2&secret"), std::string("\xE6\x97\xA5\xE6\x9C\xAC"),
                                  std::string("nul\0inside", 10), std::string(1000, 'p')}) {
    const auto blob = ProtectData(plain);
    ASSERT_TRUE(blob) << plain;
    EXPECT_EQ(blob->find(plain), std::string::npos) << "never in clear";
    EXPECT_EQ(UnprotectData(*blob), plain);
  }
  // The folder is a POSIX notion: here it changes nothing.
  const auto blob = ProtectData("secret", "C:\\unused");
  ASSERT_TRUE(blob);
  EXPECT_EQ(UnprotectData(*blob), "secret");
  EXPECT_EQ(UnprotectData(*ProtectData("secret"), "D:\\other"), "secret");
}

bool RunsUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

TEST(WinDataProtectionTest, ChangedTruncatedOrForeignBlobIsRefused) {
  const auto blob = ProtectData("secret");
  ASSERT_TRUE(blob);
  // Wine's DPAPI ignores some header fields (the master key's id among them)
  // that Windows checks: there a change may give back the same bytes, never
  // others. The encrypted data and its signature at the end are checked everywhere.
  const bool wine = RunsUnderWine();
  constexpr std::size_t kCheckedEverywhere = 48;
  for (std::size_t i = 0; i < blob->size(); ++i) {
    std::string changed = *blob;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    const auto plain = UnprotectData(changed);
    if (wine && i + kCheckedEverywhere < blob->size() && plain == "secret") continue;
    EXPECT_EQ(plain, std::nullopt) << "byte " << i << " of " << blob->size();
  }
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, blob->size() / 2, blob->size() - 1})
    EXPECT_EQ(UnprotectData(blob->substr(0, length)), std::nullopt) << "length " << length;
  EXPECT_EQ(UnprotectData("secret"), std::nullopt) << "a password stored in clear is no blob";
}

// What the system made is recognised as such even once it no longer turns
// back; a clear password is not.
TEST(WinDataProtectionTest, BlobsOfTheSystemAreRecognisedByTheirHeader) {
  const auto blob = ProtectData("secret");
  ASSERT_TRUE(blob);
  EXPECT_TRUE(LooksProtected(*blob));
  std::string spoilt = *blob;
  spoilt[spoilt.size() - 3] ^= 0x01;
  EXPECT_EQ(UnprotectData(spoilt), std::nullopt);
  EXPECT_TRUE(LooksProtected(spoilt));
  for (const std::string_view clear : {"secret", "", "AQAA", "abcdefghijklmnopqrs"})
    EXPECT_FALSE(LooksProtected(clear)) << clear;
  EXPECT_FALSE(LooksProtected(std::string_view("\x01\x00\x00\x00short", 9)));
}

}  // namespace

}  // namespace kr7314
