// Both signatures on one Windows program, made the way a release makes them:
// the update signature first, then Authenticode by osslsigncode with a
// throwaway certificate authority of the test's own.
#include <gtest/gtest.h>

#include <string>

#include "platform/Authenticode.h"
#include "platform/CodeSignature.h"
#include "platform/PeSignatureLayout.h"
#include "PlatformTestSupport.h"
#include "tests/support/WindowsProgramFixture.h"

namespace kr7314 {

namespace {

using testing::InTemporaryFolder;
using testing::WriteAll;
using testing_support::MinimalWindowsProgram;
using testing_support::ThrowawayPublisherCertificates;

class AuthenticodeTest : public InTemporaryFolder {
 protected:
  void SetUp() override {
    InTemporaryFolder::SetUp();
    ASSERT_TRUE(GenerateSigningKey(publisher));
    certificates.emplace(m_dir / "pki");
    ASSERT_TRUE(certificates->Ready() && certificates->IssueLeaf("publisher") && certificates->IssueLeaf("stranger") &&
                certificates->IssueLeaf("renewed", "publisher"));
  }
  // The program signed for release: update signature, then Authenticode by `leaf`.
  std::string Released(const std::string& leaf) {
    const auto updateSigned = SignImage(MinimalWindowsProgram(), 307, publisher);
    EXPECT_TRUE(updateSigned);
    const auto released = certificates->Sign(updateSigned.value_or(""), leaf);
    EXPECT_TRUE(released);
    return released.value_or("");
  }
  bool AuthenticodeVerifies(const std::string& image) {
    WriteAll("check.exe", image);
    return certificates->Verifies("check.exe");
  }

  SigningKey publisher;
  std::optional<ThrowawayPublisherCertificates> certificates;
};

TEST_F(AuthenticodeTest, BothSignaturesVerifyOnTheOneFile) {
  const std::string released = Released("publisher");
  const PeInspection pe = InspectPe(released);
  ASSERT_EQ(pe.kind, PeKind::Pe);
  ASSERT_TRUE(pe.layout.HasCertificateTable());
  EXPECT_TRUE(AuthenticodeVerifies(released));
  const auto trailer = VerifySignedImage(released, publisher.publicKey);
  ASSERT_TRUE(trailer);
  EXPECT_EQ(trailer->clientVersion, 307u);
  // The trailer sits right before the table; stripped, the table goes too.
  EXPECT_EQ(StripSignatureTrailer(released).size(), pe.layout.tableOffset - kSignatureTrailerSize);

  // Signing again would change bytes Authenticode covers: refused.
  EXPECT_FALSE(SignImage(released, 308, publisher));
}

// A byte changed anywhere the update signature covers fails it; the bytes it
// leaves out are those Authenticode leaves out of its own hash, so a change
// there fails Authenticode's structure or nothing that runs.
TEST_F(AuthenticodeTest, AChangedByteFailsOneSignatureOrTheOther) {
  const std::string released = Released("publisher");
  const PeSignatureLayout pe = InspectPe(released).layout;
  const std::size_t trailer = pe.tableOffset - kSignatureTrailerSize;
  struct Change {
    const char* name;
    std::size_t at;
    bool updateSignatureHolds;
    bool authenticodeHolds;
  };
  const Change changes[] = {
      {"DOS header", 3, false, false},
      {"PE timestamp", 0x48, false, false},
      {"code", 0x200, false, false},
      {"signed client version", trailer + 12, false, false},
      {"trailer's publisher key", trailer + 20, false, false},
      {"trailer's signature", trailer + 100, false, false},
      {"checksum, which both leave out", pe.checksumOffset, true, true},
      {"table's offset: not where the headers say", pe.tableEntryOffset, false, false},
      {"table's size: not where the headers say", pe.tableEntryOffset + 4, false, false},
      {"Authenticode's own signature value", pe.tableOffset + pe.tableSize - 20, true, false},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    std::string changed = released;
    changed[c.at] = static_cast<char>(changed[c.at] ^ 0x01);
    EXPECT_EQ(VerifySignedImage(changed, publisher.publicKey).has_value(), c.updateSignatureHolds);
    EXPECT_EQ(AuthenticodeVerifies(changed), c.authenticodeHolds);
  }
  // Anything after the table: the table no longer ends the file.
  EXPECT_FALSE(VerifySignedImage(released + std::string(8, '\0'), publisher.publicKey));
  EXPECT_EQ(InspectPe(released + std::string(8, '\0')).kind, PeKind::MisplacedTable);
}

TEST_F(AuthenticodeTest, TheSignersKeyIsReadFromTheTable) {
  const auto publisherKey = AuthenticodeSignerKey(Released("publisher"));
  ASSERT_TRUE(publisherKey);
  EXPECT_EQ(*publisherKey, certificates->LeafKey("publisher"));
  // A renewed certificate for the same key is the same signer; another key is not.
  EXPECT_EQ(AuthenticodeSignerKey(Released("renewed")), publisherKey);
  const auto strangerKey = AuthenticodeSignerKey(Released("stranger"));
  ASSERT_TRUE(strangerKey);
  EXPECT_NE(*strangerKey, *publisherKey);
  EXPECT_EQ(*strangerKey, certificates->LeafKey("stranger"));

  EXPECT_FALSE(AuthenticodeSignerKey(MinimalWindowsProgram()));
  EXPECT_FALSE(AuthenticodeSignerKey("not a program"));

  // Read from a file: the table is there and names its signer; nothing here trusts it.
  WriteAll("released.exe", Released("publisher"));
  const AuthenticodeVerdict verdict = CheckAuthenticode("released.exe");
  EXPECT_TRUE(verdict.present);
  EXPECT_EQ(verdict.signerKey, publisherKey);
  EXPECT_FALSE(verdict.trusted);
  EXPECT_FALSE(verdict.cause.empty());
  WriteAll("unsigned.exe", MinimalWindowsProgram());
  EXPECT_FALSE(CheckAuthenticode("unsigned.exe").present);
}

}  // namespace

}  // namespace kr7314
