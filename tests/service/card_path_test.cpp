#include <gtest/gtest.h>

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

}  // namespace

}  // namespace kr7314
