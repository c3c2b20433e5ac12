// The signature trailer of a client file: on any bytes, a file verifies only
// under the key it is told to trust, that key named in its trailer, and never
// under a key of small order (under which any body would verify). A body
// signed here verifies, keeps its bytes, and fails once any byte changes but
// a Windows program's checksum, which Authenticode rewrites.
#include <array>
#include <string>

#include "FuzzCheck.h"
#include "platform/CodeSignature.h"
#include "platform/PeSignatureLayout.h"

namespace {

// The encodings of the points of small order on the curve (y, the top bit
// the sign of x; the sign only where x is not zero, and y of p and p + 1 as
// decoders that do not reduce take them): a check under such a key proves
// nothing.
bool IsSmallOrder(const kr7314::PublisherKey& key) {
  static const std::array<const char*, 11> kPoints = {
      "0100000000000000000000000000000000000000000000000000000000000000",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0000000000000000000000000000000000000000000000000000000000000080",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"};
  for (const char* hex : kPoints) {
    const auto point = kr7314::ParsePublisherKey(hex);
    FUZZ_CHECK(point.has_value());
    if (*point == key) return true;
  }
  return false;
}

struct TestKey {
  kr7314::SigningKey key;
  TestKey() { FUZZ_CHECK(kr7314::GenerateSigningKey(key)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kr7314;
  static const TestKey signer;
  const std::string_view image = fuzz::Bytes(data, size);

  const std::string_view body = StripSignatureTrailer(image);
  FUZZ_CHECK(image.starts_with(body));
  const PeInspection pe = InspectPe(image);
  if (const auto claimed = ReadSignatureTrailer(image)) {
    // At the end, or right before a Windows program's certificate table.
    const std::size_t end = pe.layout.HasCertificateTable() ? pe.layout.tableOffset : image.size();
    FUZZ_CHECK(pe.kind != PeKind::MisplacedTable && body.size() + kSignatureTrailerSize == end);
    if (IsSmallOrder(claimed->publisherKey)) FUZZ_CHECK(IsSmallOrderKey(claimed->publisherKey));
    // Trusting whatever key the file names: still nothing for a small-order key.
    if (const auto trailer = VerifySignedImage(image, claimed->publisherKey)) {
      FUZZ_CHECK(trailer->publisherKey == claimed->publisherKey && trailer->clientVersion == claimed->clientVersion);
      FUZZ_CHECK(!IsSmallOrderKey(trailer->publisherKey));
    }
  }
  // A file not made here never verifies under this target's own key.
  FUZZ_CHECK(!VerifySignedImage(image, signer.key.publicKey));

  // Signed here: the trailer replaces any the bytes had.
  const std::uint32_t version = size >= 4 ? std::uint32_t{data[0]} << 24 | std::uint32_t{data[1]} << 16 |
                                                std::uint32_t{data[2]} << 8 | data[3]
                                          : 306;
  const auto signedImage = SignImage(image, version, signer.key);
  // Refused: a Windows program with a certificate table, or bytes that
  // begin like one and whose headers the trailer would complete.
  if (!signedImage) {
    FUZZ_CHECK(pe.kind == PeKind::MisplacedTable || pe.layout.HasCertificateTable() ||
               (pe.kind == PeKind::NotPe && image.starts_with("MZ")));
    return 0;
  }
  // A Windows program gets a zero checksum and is padded with zeros to 8
  // bytes before its trailer; any other file is signed as it is. A platform
  // record of an earlier signing is replaced by the file format's, when it
  // has one.
  std::string expected(body);
  if (expected.size() >= kPlatformRecordSize &&
      std::string_view(expected).substr(expected.size() - kPlatformRecordSize).starts_with("KR7314PF") &&
      expected.substr(expected.size() - 4) == std::string(4, '\0')) {
    expected.resize(expected.size() - kPlatformRecordSize);
  }
  // A Windows program is recorded as Windows, even where the bytes before
  // an earlier trailer do not read as one.
  const ClientPlatform platform = pe.kind == PeKind::Pe ? ClientPlatform::Windows : PlatformOfImage(expected);
  if (pe.kind == PeKind::Pe) {
    expected.replace(pe.layout.checksumOffset, kPeChecksumSize, kPeChecksumSize, '\0');
    expected.resize((expected.size() + 7) / 8 * 8, '\0');
  }
  if (platform != ClientPlatform::Unknown) expected += PlatformRecord(platform);
  FUZZ_CHECK(signedImage->size() == expected.size() + kSignatureTrailerSize);
  FUZZ_CHECK(StripSignatureTrailer(*signedImage) == expected);
  const auto verified = VerifySignedImage(*signedImage, signer.key.publicKey);
  FUZZ_CHECK(verified && verified->clientVersion == version && verified->publisherKey == signer.key.publicKey &&
             verified->platform == platform);
  PublisherKey other = signer.key.publicKey;
  other[0] ^= 1;  // any other key, however close
  FUZZ_CHECK(!VerifySignedImage(*signedImage, other));

  // One changed byte anywhere, chosen by the input, breaks the signature.
  if (size > 0) {
    std::string changed = *signedImage;
    const std::size_t at = (std::size_t{data[size - 1]} * 7919 + size) % changed.size();
    changed[at] = static_cast<char>(changed[at] ^ (data[0] | 1));
    const bool checksum = pe.kind == PeKind::Pe && at >= pe.layout.checksumOffset &&
                          at < pe.layout.checksumOffset + kPeChecksumSize;
    FUZZ_CHECK(checksum == VerifySignedImage(changed, signer.key.publicKey).has_value());
  }
  return 0;
}
