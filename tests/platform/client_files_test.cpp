#include <gtest/gtest.h>

#include "platform/ClientFiles.h"

namespace kr7314 {

namespace {

#ifdef _WIN32
TEST(ClientFilesTest, NamesAndTheCommandThatStartsTheNewClient) {
  EXPECT_EQ(ClientFileName(ClientFile::Current), "kr7314.exe");
  EXPECT_EQ(ClientFileName(ClientFile::New), "new_kr7314.exe");
  EXPECT_EQ(ClientFileName(ClientFile::Old), "old_kr7314.exe");
  // A path from the card root: no search path is ever consulted.
  EXPECT_EQ(NewClientCommand(), ".\\new_kr7314.exe");
}

TEST(ClientFilesTest, BaseNameOfAProgramPath) {
  const struct {
    const wchar_t* path;
    const wchar_t* baseName;
  } cases[] = {
      {L"E:\\new_kr7314.exe", L"new_kr7314.exe"},
      {L"\\\\?\\E:\\card\\kr7314.exe", L"kr7314.exe"},
      {L"E:/card/kr7314.exe", L"kr7314.exe"},
      {L"E:\\card/mixed\\kr7314.exe", L"kr7314.exe"},
      {L"kr7314.exe", L"kr7314.exe"},
      {L"E:\\card\\", L""},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramBaseName(c.path), c.baseName) << c.path;
}
#else
TEST(ClientFilesTest, NamesAndTheCommandThatStartsTheNewClient) {
  EXPECT_EQ(ClientFileName(ClientFile::Current), "kr7314");
  EXPECT_EQ(ClientFileName(ClientFile::New), "new_kr7314");
  EXPECT_EQ(ClientFileName(ClientFile::Old), "old_kr7314");
  // A path from the card root: no search path is ever consulted.
  EXPECT_EQ(NewClientCommand(), "./new_kr7314");
}

TEST(ClientFilesTest, BaseNameOfAProgramPath) {
  const struct {
    const wchar_t* path;
    const wchar_t* baseName;
  } cases[] = {
      {L"/media/card/new_kr7314", L"new_kr7314"},
      {L"new_kr7314", L"new_kr7314"},
      {L"/media/card/", L""},
      {L"", L""},
      {L"/a/b\\c", L"b\\c"},  // a backslash is part of a POSIX name
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramBaseName(c.path), c.baseName) << c.path;
}
#endif

}  // namespace

}  // namespace kr7314
