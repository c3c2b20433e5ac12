#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/CodeSignature.h"
#include "PlatformTestSupport.h"

namespace kr7314 {

namespace {

using testing::InTemporaryFolder;
using testing::U8Path;

using SignedFileTest = InTemporaryFolder;

// The file is read by its full name, whatever its characters.
TEST_F(SignedFileTest, VerifiesAFileWithAJapaneseNameAndRefusesAChangedOne) {
  SigningKey key;
  ASSERT_TRUE(GenerateSigningKey(key));
  const auto image = SignImage(std::string("MZ program\0body", 15), 307, key);
  ASSERT_TRUE(image);
  const auto name = U8Path("\xE7\xBD\xB2\xE5\x90\x8D\xE6\xB8\x88\xE3\x81\xBF.exe");  // 署名済み.exe
  { std::ofstream(name, std::ios::binary) << *image; }
  const auto trailer = VerifySignedFile(m_dir / name);
  ASSERT_TRUE(trailer);
  EXPECT_EQ(trailer->clientVersion, 307u);
  EXPECT_EQ(trailer->publisherKey, key.publicKey);

  std::string changed = *image;
  changed[3] ^= 1;
  { std::ofstream(name, std::ios::binary) << changed; }
  EXPECT_FALSE(VerifySignedFile(name));
  EXPECT_FALSE(VerifySignedFile(U8Path("missing.exe")));
}

}  // namespace

}  // namespace kr7314
