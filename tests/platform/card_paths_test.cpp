#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Text.h"
#include "platform/CardFiles.h"
#include "platform/CardPaths.h"
#include "PlatformTestSupport.h"

namespace kr7314 {

namespace {

namespace fs = std::filesystem;
using CardPathsTest = testing::InTemporaryFolder;

#ifdef _WIN32
// The extended-length form takes a path as it is: everything the system
// would otherwise do to a plain path (the working directory, '.', '..',
// '/') is done before.
TEST_F(CardPathsTest, CardPathsTakeTheirExtendedLengthFormWithDotsAndSlashesResolved) {
  const std::wstring here = fs::current_path().native();
  ASSERT_TRUE(here.size() > 3 && here[1] == L':') << "the test folder is on a drive";
  const std::wstring drive = here.substr(0, 2);
  struct Case {
    std::wstring given;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"ver.dat", L"\\\\?\\" + here + L"\\ver.dat"},
      {L"logs/a/../b/./c.log", L"\\\\?\\" + here + L"\\logs\\b\\c.log"},
      {L".", L"\\\\?\\" + here},
      {L"\\top.txt", L"\\\\?\\" + drive + L"\\top.txt"},
      {L"E:\\", L"\\\\?\\E:\\"},
      {L"E:\\logs\\", L"\\\\?\\E:\\logs"},
      {L"E:/x//y", L"\\\\?\\E:\\x\\y"},
      {L"E:\\..\\..\\x", L"\\\\?\\E:\\x"},
      {L"\\\\server\\share\\logs\\a.log", L"\\\\?\\UNC\\server\\share\\logs\\a.log"},
      {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
      {L"\\\\?\\E:\\already", L"\\\\?\\E:\\already"},
  };
  for (const auto& c : cases) EXPECT_EQ(CardSystemPath(c.given).native(), c.expected) << text::ToUtf8(c.given);
}
#else
TEST_F(CardPathsTest, CardPathsStayAsGivenOnPosix) {
  for (const char* path : {"ver.dat", "logs/a/../b", "/media/card/x"})
    EXPECT_EQ(CardSystemPath(path), fs::path(path));
}
#endif

// A tree deeper than a plain Windows path reaches, made by the card writer:
// each entry's kind and size, a folder's listing, removal of a file and of a
// folder once it is empty, nothing reported for a missing entry.
// The working folder's file system as the system reports it: room that
// shrinks as a file takes it, in whole allocation units.
TEST_F(CardPathsTest, TheCardsRoomIsTheSystemsAnswer) {
  const auto before = CardFreeSpace();
  ASSERT_TRUE(before.has_value());
  EXPECT_GT(before->availableBytes, 0u);
  EXPECT_GT(before->clusterBytes, 0u);
  EXPECT_FALSE(before->readOnly);
  const std::uint64_t system = fs::space(".").available;
  // Others write to the same disk meanwhile: close, not equal.
  const std::uint64_t difference = system > before->availableBytes ? system - before->availableBytes
                                                                    : before->availableBytes - system;
  EXPECT_LT(difference, std::uint64_t{64} << 20);
}

TEST_F(CardPathsTest, EntriesDeeperThanAPlainPathAreToldListedAndRemoved) {
  std::vector<std::string> folders;
  for (char c : {'a', 'b', 'c', 'd', 'e'}) folders.push_back(std::string(60, c));
  folders.push_back("\xE6\x97\xA5\xE6\x9C\xAC");  // 日本
  ASSERT_EQ(EnsureCardFolders(folders), CardWriteResult::Ok);
  ASSERT_EQ(WriteCardFile(folders, "deep.log", "twelve bytes"), CardWriteResult::Ok);
  ASSERT_EQ(WriteCardFile(folders, "empty", ""), CardWriteResult::Ok);
  const fs::path folder = CardRelativePath(folders);
  const fs::path file = folder / "deep.log";
  ASSERT_GT(fs::absolute(file).native().size(), 300u);

  const CardEntry entry = CardEntryOf(file);
  EXPECT_EQ(entry.type, CardEntryType::File);
  EXPECT_EQ(entry.size, 12u);
  EXPECT_EQ(CardEntryOf(folder).type, CardEntryType::Folder);
  const CardEntry missing = CardEntryOf(folder / "none");
  EXPECT_EQ(missing.type, CardEntryType::Missing);
  EXPECT_FALSE(missing.error);

  std::error_code error;
  auto listed = ListCardFolder(folder, error);
  ASSERT_FALSE(error) << error.message();
  std::sort(listed.begin(), listed.end(), [](const auto& x, const auto& y) { return x.path < y.path; });
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, file);
  EXPECT_EQ(listed[0].type, CardEntryType::File);
  EXPECT_EQ(listed[0].size, 12u);
  EXPECT_EQ(listed[1].path, folder / "empty");
  EXPECT_EQ(listed[1].size, 0u);
  const auto parent = ListCardFolder(folder.parent_path(), error);
  ASSERT_EQ(parent.size(), 1u);
  EXPECT_EQ(parent[0].type, CardEntryType::Folder);
  ListCardFolder(folder / "none", error);
  EXPECT_TRUE(error) << "a missing folder cannot be listed";

  EXPECT_FALSE(RemoveCardEntry(folder, error)) << "not empty";
  EXPECT_TRUE(error);
  EXPECT_TRUE(RemoveCardEntry(file, error)) << error.message();
  EXPECT_TRUE(RemoveCardEntry(folder / "empty", error)) << error.message();
  EXPECT_TRUE(RemoveCardEntry(folder, error)) << error.message();
  EXPECT_EQ(CardEntryOf(folder).type, CardEntryType::Missing);
  // The rest of the tree, which a plain path could not remove either.
  for (fs::path p = folder.parent_path(); !p.empty(); p = p.parent_path()) EXPECT_TRUE(RemoveCardEntry(p, error));
}

}  // namespace

}  // namespace kr7314
