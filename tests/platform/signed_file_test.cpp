#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/CodeSignature.h"
#include "platform/PeSignatureLayout.h"
#include "PlatformTestSupport.h"
#include "tests/support/LinuxProgramFixture.h"
#include "tests/support/WindowsProgramFixture.h"

namespace kr7314 {

namespace {

using testing::InTemporaryFolder;
using testing::U8Path;
using testing_support::MinimalLinuxProgram;
using testing_support::MinimalWindowsProgram;

using SignedFileTest = InTemporaryFolder;

PublisherKey Key(std::string_view hex) {
  const auto key = ParsePublisherKey(hex);
  EXPECT_TRUE(key) << hex;
  return key.value_or(PublisherKey{});
}

// `body` with a trailer naming `key`, signed by no one: R is the identity
// point and S is 0. [S]B = R + [k]A holds exactly when [k]A is the identity,
// which a point of small order reaches for one hash value k in at most eight.
std::string ForgedImage(const std::string& body, const PublisherKey& key) {
  std::string image = body + "KR7314SG";
  for (std::uint32_t v : {1u, 307u})
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  image.append(reinterpret_cast<const char*>(key.data()), key.size());
  image.push_back('\x01');
  image.append(63, '\0');
  return image;
}

// Ed25519 itself, as OpenSSL checks it, without any policy on the key.
bool PlainEd25519Accepts(std::string_view image, const PublisherKey& key) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  const std::size_t split = image.size() - 64;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(image.data() + split), 64,
                          reinterpret_cast<const unsigned char*>(image.data()), split) == 1;
}

// `body` with a trailer whose signature covers it exactly as written.
std::string SignedAsWritten(const std::string& body, std::uint32_t version, const SigningKey& key) {
  std::string image = body + "KR7314SG";
  for (std::uint32_t v : {1u, version})
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  image.append(reinterpret_cast<const char*>(key.publicKey.data()), key.publicKey.size());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.privateKey.data(), key.privateKey.size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char signature[64];
  std::size_t size = sizeof signature;
  EXPECT_TRUE(pkey && ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
              EVP_DigestSign(ctx.get(), signature, &size, reinterpret_cast<const unsigned char*>(image.data()),
                             image.size()) == 1);
  return image.append(reinterpret_cast<const char*>(signature), size);
}

// The file is read by its full name, whatever its characters.
TEST_F(SignedFileTest, VerifiesAFileWithAJapaneseNameAndRefusesAChangedOne) {
  SigningKey key;
  ASSERT_TRUE(GenerateSigningKey(key));
  const auto image = SignImage(std::string("MZ program\0body", 15), 307, key);
  ASSERT_TRUE(image);
  const auto name = U8Path("\xE7\xBD\xB2\xE5\x90\x8D\xE6\xB8\x88\xE3\x81\xBF.exe");  // 署名済み.exe
  { std::ofstream(name, std::ios::binary) << *image; }
  const auto trailer = VerifySignedFile(m_dir / name, key.publicKey);
  ASSERT_TRUE(trailer);
  EXPECT_EQ(trailer->clientVersion, 307u);
  EXPECT_EQ(trailer->publisherKey, key.publicKey);

  std::string changed = *image;
  changed[3] ^= 1;
  { std::ofstream(name, std::ios::binary) << changed; }
  EXPECT_FALSE(VerifySignedFile(name, key.publicKey));
  EXPECT_FALSE(VerifySignedFile(U8Path("missing.exe"), key.publicKey));
}

TEST_F(SignedFileTest, OnlyTheTrustedKeyVerifies) {
  SigningKey publisher;
  SigningKey stranger;
  ASSERT_TRUE(GenerateSigningKey(publisher) && GenerateSigningKey(stranger));
  const auto mine = SignImage("client", 307, publisher);
  const auto theirs = SignImage("client", 307, stranger);
  ASSERT_TRUE(mine && theirs);

  EXPECT_TRUE(VerifySignedImage(*mine, publisher.publicKey));
  // A valid signature by someone else is no signature for us, yet the
  // trailer still tells whose it claims to be.
  EXPECT_FALSE(VerifySignedImage(*theirs, publisher.publicKey));
  const auto claimed = ReadSignatureTrailer(*theirs);
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->publisherKey, stranger.publicKey);
  EXPECT_EQ(claimed->clientVersion, 307u);
  EXPECT_FALSE(ReadSignatureTrailer("no trailer here"));
}

// A Windows program's signature leaves out exactly the two header fields an
// Authenticode signer rewrites; everything else, headers included, is covered.
TEST_F(SignedFileTest, AWindowsProgramIsSignedAroundTheFieldsAuthenticodeRewrites) {
  SigningKey key;
  ASSERT_TRUE(GenerateSigningKey(key));
  std::string program = MinimalWindowsProgram() + "odd";  // 1027 bytes: not 8-aligned
  const PeSignatureLayout pe = InspectPe(program).layout;
  program.replace(pe.checksumOffset, 4, "\x12\x34\x56\x78");  // as a linker writes one
  const auto image = SignImage(program, 307, key);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size() % 8, 0u) << "an Authenticode table must follow the trailer without padding";
  std::string expectedBody = program;
  expectedBody.replace(pe.checksumOffset, 4, 4, '\0');  // written as the signature reads it
  expectedBody.append(5, '\0');
  expectedBody += PlatformRecord(ClientPlatform::Windows);
  EXPECT_EQ(StripSignatureTrailer(*image), expectedBody);
  ASSERT_TRUE(VerifySignedImage(*image, key.publicKey));
  // Signed whole, as clients that know nothing of Authenticode check it.
  EXPECT_TRUE(PlainEd25519Accepts(*image, key.publicKey));
  // Any other file is signed as it is.
  const auto other = SignImage("an ELF program", 307, key);
  ASSERT_TRUE(other);
  EXPECT_EQ(StripSignatureTrailer(*other), "an ELF program");

  struct Change {
    const char* name;
    std::size_t at;
    bool stillValid;
  };
  const std::size_t trailer = image->size() - kSignatureTrailerSize;
  const Change changes[] = {
      {"the checksum (Authenticode rewrites it)", pe.checksumOffset + 1, true},
      {"the DOS header", 2, false},
      {"the machine type", 0x44, false},
      {"the field before the checksum", pe.checksumOffset - 1, false},
      {"the field after the checksum", pe.checksumOffset + kPeChecksumSize, false},
      {"the directory before the table's", pe.tableEntryOffset - 1, false},
      {"the directory after the table's", pe.tableEntryOffset + kPeTableEntrySize, false},
      {"the code", 0x200, false},
      {"the padding", program.size(), false},
      {"the signed version", trailer + 12, false},
      {"the signature", image->size() - 1, false},
      // The table's entry is left out, but a table it names must be there.
      {"the table's entry", pe.tableEntryOffset + 4, false},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    std::string changed = *image;
    changed[c.at] = static_cast<char>(changed[c.at] ^ 0x10);
    EXPECT_EQ(VerifySignedImage(changed, key.publicKey).has_value(), c.stillValid);
  }
  // Bytes appended after the trailer hide it.
  EXPECT_FALSE(VerifySignedImage(*image + std::string(8, '\0'), key.publicKey));

  // A program signed whole as it was written, checksum and all, as signers
  // did before, still verifies.
  EXPECT_TRUE(VerifySignedImage(SignedAsWritten(program, 307, key), key.publicKey));
}

// The platform a file was signed for is signed with it; a file signed before
// the record existed reads as the platform of its file format, and clients
// that know nothing of the record still verify a file that has one.
TEST_F(SignedFileTest, TheSignatureRecordsThePlatformOfTheFilesFormat) {
  SigningKey key;
  ASSERT_TRUE(GenerateSigningKey(key));
  std::string elf32 = MinimalLinuxProgram();
  elf32[4] = '\x01';  // a 32-bit ELF program
  std::string arm = MinimalLinuxProgram();
  arm[18] = '\xb7';  // aarch64
  struct Case {
    const char* name;
    std::string image;
    ClientPlatform platform;
    bool recorded;
  };
  const Case cases[] = {
      {"a Linux x86_64 program", SignImage(MinimalLinuxProgram(), 307, key).value_or(""),
       ClientPlatform::LinuxX86_64, true},
      {"a Windows program", SignImage(MinimalWindowsProgram(), 307, key).value_or(""), ClientPlatform::Windows, true},
      {"signed again", SignImage(SignImage(MinimalLinuxProgram(), 306, key).value_or(""), 307, key).value_or(""),
       ClientPlatform::LinuxX86_64, true},
      {"a 32-bit ELF program", SignImage(elf32, 307, key).value_or(""), ClientPlatform::Unknown, false},
      {"an aarch64 program", SignImage(arm, 307, key).value_or(""), ClientPlatform::Unknown, false},
      {"other bytes", SignImage("a text", 307, key).value_or(""), ClientPlatform::Unknown, false},
      {"a Linux program signed without the record", SignedAsWritten(MinimalLinuxProgram(), 307, key),
       ClientPlatform::LinuxX86_64, false},
      {"a Windows program signed without the record", SignedAsWritten(MinimalWindowsProgram(), 307, key),
       ClientPlatform::Windows, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto trailer = VerifySignedImage(c.image, key.publicKey);
    ASSERT_TRUE(trailer);
    EXPECT_EQ(trailer->platform, c.platform);
    EXPECT_EQ(trailer->clientVersion, 307u);
    const std::string_view body = StripSignatureTrailer(c.image);
    EXPECT_EQ(body.ends_with(PlatformRecord(c.platform)), c.recorded);
    // One record only, also when signed again.
    EXPECT_EQ(std::string_view(c.image).find("KR7314PF") == std::string_view::npos, !c.recorded);
    if (c.recorded) {
      EXPECT_EQ(std::string_view(c.image).find("KR7314PF"), body.size() - kPlatformRecordSize);
    }
    // Signed whole: a client of the earlier trailer format checks it so.
    EXPECT_TRUE(PlainEd25519Accepts(c.image, key.publicKey));
  }
  // The record is signed: claiming another platform breaks the signature.
  std::string relabelled = SignImage(MinimalLinuxProgram(), 307, key).value_or("");
  const std::size_t at = StripSignatureTrailer(relabelled).size() - kPlatformRecordSize + 8;
  relabelled[at] = static_cast<char>(ClientPlatform::Windows);
  EXPECT_FALSE(VerifySignedImage(relabelled, key.publicKey));
  const auto claimed = ReadSignatureTrailer(relabelled);
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->platform, ClientPlatform::Windows);
}

TEST_F(SignedFileTest, KeysOfSmallOrderAreRefusedThoughTheirForgeriesCheckOut) {
  struct Case {
    const char* hex;
    bool forgeable;  // a point OpenSSL decodes, so the forgery really verifies there
  };
  const Case smallOrder[] = {
      // The eight points of the torsion group.
      {"0100000000000000000000000000000000000000000000000000000000000000", true},   // identity
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},   // order 2
      {"0000000000000000000000000000000000000000000000000000000000000000", true},   // order 4
      {"0000000000000000000000000000000000000000000000000000000000000080", true},   // order 4
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", true},   // order 8
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", true},   // order 8
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", true},   // order 8
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", true},   // order 8
      // The same points in encodings only a lax decoder takes: x = 0 with the
      // sign bit set, and y written as y + p.
      {"0100000000000000000000000000000000000000000000000000000000000080", false},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false},
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false},
  };
  for (const Case& c : smallOrder) {
    SCOPED_TRACE(c.hex);
    const PublisherKey key = Key(c.hex);
    EXPECT_TRUE(IsSmallOrderKey(key));
    bool forged = false;
    for (int attempt = 0; attempt < 64 && !forged; ++attempt) {
      const std::string image = ForgedImage("any body " + std::to_string(attempt), key);
      if (!PlainEd25519Accepts(image, key)) continue;
      forged = true;
      EXPECT_FALSE(VerifySignedImage(image, key));
    }
    if (c.forgeable) {
      EXPECT_TRUE(forged) << "the forgery should check out under plain Ed25519";
    }
    EXPECT_FALSE(VerifySignedImage(ForgedImage("any body", key), key));
  }

  // Ordinary keys, and values next to the small-order ones, are keys.
  SigningKey real;
  ASSERT_TRUE(GenerateSigningKey(real));
  EXPECT_FALSE(IsSmallOrderKey(real.publicKey));
  for (const char* hex : {"0200000000000000000000000000000000000000000000000000000000000000",
                          "efffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "ebffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "27e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"})
    EXPECT_FALSE(IsSmallOrderKey(Key(hex))) << hex;
}

}  // namespace

}  // namespace kr7314
