#include <gtest/gtest.h>

#include "base/CardNames.h"
#include "service/CardPath.h"

namespace kr7314 {

namespace {

TEST(CardPath, SplitsBackslashPaths) {
  const auto p = ParseCardPath(std::string("a\\b\\c.bin\0junk", 15));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->folders, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p->fileName, "c.bin");
  EXPECT_EQ(p->Joined(), "a/b/c.bin");
  const auto root = ParseCardPath(std::string("root.bin\0", 9));
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->folders.empty());
  EXPECT_TRUE(ParseCardPath(std::string("\xE6\x97\xA5\\x\0", 6)));
}

TEST(CardPath, RefusesPathsThatCouldLeaveTheCard) {
  for (const char* bad : {"", "..", ".", "..\\x", "a\\..\\..\\x", "a\\.\\x", "\\x", "/x", "C:\\x", "C:x", "a\\\\b",
                          "a\\", "a/../x", "a/b/../../../x"}) {
    EXPECT_FALSE(ParseCardPath(std::string(bad) + '\0')) << bad;
  }
  EXPECT_FALSE(ParseCardPath("no zero byte")) << "a field without its zero byte";
}

TEST(CardPath, RefusesWhatTheClientManagesAndControlCharacters) {
  struct Case {
    std::string path;
    CardPathRefusal refusal;
  };
  const Case cases[] = {
      {"kr7314", CardPathRefusal::ClientFile},
      {"KR7314.EXE", CardPathRefusal::ClientFile},
      {"new_kr7314", CardPathRefusal::ClientFile},
      {"Old_Kr7314.exe", CardPathRefusal::ClientFile},
      {"Ver.Dat", CardPathRefusal::ClientFile},
      {"pass.ini", CardPathRefusal::ClientFile},
      {"pass.ini.", CardPathRefusal::ClientFile},            // FAT drops trailing dots
      {"kr7314.exe .", CardPathRefusal::ClientFile},         // and Windows trailing blanks
      {"pass.\xC4\xB1ni", CardPathRefusal::ClientFile},     // dotless i, upper case I
      {"\xE2\x84\xAAr7314", CardPathRefusal::ClientFile},  // Kelvin sign, lower case k
      {"pass.ini\\x", CardPathRefusal::ClientFile},         // not even as a folder
      {"KR7314.LOCK.", CardPathRefusal::ClientFile},        // the lock a run holds
      {"NEW_KR~1.EXE", CardPathRefusal::ShortName},
      {"pass~12", CardPathRefusal::ShortName},
      {".a.bin.kr7314-4242-7-1f.tmp", CardPathRefusal::TemporaryFile},
      {"sub\\.A.BIN.KR7314-4242-00FF.TMP", CardPathRefusal::TemporaryFile},
      {"esc\x1B[2J.txt", CardPathRefusal::ControlCharacter},
      {"sub\\tab\there", CardPathRefusal::ControlCharacter},
      {"del\x7F", CardPathRefusal::ControlCharacter},
      {"csi\xC2\x9B" "2J", CardPathRefusal::ControlCharacter},
      {"a:b.txt", CardPathRefusal::Colon},
      {"sub\\a:b", CardPathRefusal::Colon},
      {"..\\x", CardPathRefusal::NotRelative},
      // Not UTF-8: no name every system can give a file.
      {"\xFF.bin", CardPathRefusal::NotText},
      {"sub\\\xFF\\a.bin", CardPathRefusal::NotText},
      {"\xED\xA0\x80.bin", CardPathRefusal::NotText},  // an encoded surrogate
      {"cut\xE6\x97", CardPathRefusal::NotText},
      // Only the card root holds the client's files; these are ordinary names.
      {"sub\\kr7314.exe", CardPathRefusal::None},
      {"logs\\ver.dat", CardPathRefusal::None},
      {"kr7314.dat", CardPathRefusal::None},
      {"ver.dat.bak", CardPathRefusal::None},
      {"sub\\NEW_KR~1.EXE", CardPathRefusal::None},
      {"longname~1.txt", CardPathRefusal::None},  // ten before the dot: no short name
      {"a~b.txt", CardPathRefusal::None},
      {"x.kr7314-4242-1-2.tmp", CardPathRefusal::None},  // the writers' names start with '.'
      {"\xE6\x97\xA5\xE6\x9C\xAC\\\xC2\xA0nbsp.txt", CardPathRefusal::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckCardPath(c.path), c.refusal) << c.path;
    EXPECT_EQ(ParseCardPath(c.path + '\0').has_value(), c.refusal == CardPathRefusal::None) << c.path;
  }
}

}  // namespace

}  // namespace kr7314
