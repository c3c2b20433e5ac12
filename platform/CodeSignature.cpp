// Ed25519 signature trailers through OpenSSL 3, the same on every platform;
// only where the running program's file is differs (posix/, win32/).
//
// Trailer layout, 112 bytes:
//   "KR7314SG"  format (u32 LE)  client version (u32 LE)  public key (32)  signature (64)
// The signature covers the file's bytes before the trailer followed by the
// trailer's first 48 bytes. The trailer ends the file; in a Windows program
// that carries an Authenticode signature it comes right before the
// certificate table, and the two header fields an Authenticode signer
// rewrites (the checksum and the table's entry, which its own hash leaves
// out too) are read as zeros. The signer writes them as zeros, so a program
// signed without Authenticode is signed whole, as clients of the earlier
// form check it.
//
// Platform record, 16 bytes right before the trailer (a Windows program's
// stays 8-aligned after its padding):
//   "KR7314PF"  platform (u32 LE)  zero (u32)
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "base/Text.h"
#include "platform/CodeSignature.h"
#include "platform/PeSignatureLayout.h"

namespace kr7314 {

namespace {

constexpr std::string_view kMagic{"KR7314SG", 8};
constexpr std::string_view kPlatformMagic{"KR7314PF", 8};
constexpr std::size_t kSignedFieldsSize = 8 + 4 + 4 + 32;
constexpr std::size_t kSignatureSize = 64;
static_assert(kSignedFieldsSize + kSignatureSize == kSignatureTrailerSize);

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::uint32_t ReadU32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

void AppendU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Where a trailer sits in an image.
struct TrailerPlace {
  std::size_t start = 0;
  bool windowsProgram = false;
  PeSignatureLayout pe;
};

// The trailer of `image`, where the file's kind puts it: the end of the file,
// or right before a Windows program's certificate table. A table that is not
// where the headers say hides no trailer.
std::optional<TrailerPlace> FindTrailer(std::string_view image) {
  const PeInspection pe = InspectPe(image);
  if (pe.kind == PeKind::MisplacedTable) return std::nullopt;
  const std::size_t end = pe.layout.HasCertificateTable() ? pe.layout.tableOffset : image.size();
  if (end < kSignatureTrailerSize || image.substr(end - kSignatureTrailerSize, kMagic.size()) != kMagic ||
      ReadU32(image.data() + end - kSignatureTrailerSize + 8) != kSignatureFormat) {
    return std::nullopt;
  }
  const TrailerPlace place{end - kSignatureTrailerSize, pe.kind == PeKind::Pe, pe.layout};
  if (place.windowsProgram && place.start < pe.layout.tableEntryOffset + kPeTableEntrySize) return std::nullopt;
  return place;
}

// The message the trailer at `place` signs: the image up to the signature,
// in a Windows program with its checksum and table entry read as zeros
// unless `asWritten`.
std::string SignedMessage(std::string_view image, const TrailerPlace& place, bool asWritten = false) {
  std::string message(image.substr(0, place.start + kSignedFieldsSize));
  if (place.windowsProgram && !asWritten) {
    message.replace(place.pe.checksumOffset, kPeChecksumSize, kPeChecksumSize, '\0');
    message.replace(place.pe.tableEntryOffset, kPeTableEntrySize, kPeTableEntrySize, '\0');
  }
  return message;
}

// The platform record ending `body` (the image before its trailer), if any.
std::optional<ClientPlatform> RecordedPlatform(std::string_view body) {
  if (body.size() < kPlatformRecordSize) return std::nullopt;
  const std::string_view record = body.substr(body.size() - kPlatformRecordSize);
  if (!record.starts_with(kPlatformMagic) || ReadU32(record.data() + 12) != 0) return std::nullopt;
  return static_cast<ClientPlatform>(ReadU32(record.data() + 8));
}

}  // namespace

ClientPlatform PlatformOfImage(std::string_view image) {
  if (InspectPe(image).kind == PeKind::Pe) return ClientPlatform::Windows;
  // ELF, 64-bit, little endian, e_machine EM_X86_64 (62).
  constexpr unsigned char kElfMagic[] = {0x7f, 'E', 'L', 'F', 2, 1};
  if (image.size() >= 20 && std::memcmp(image.data(), kElfMagic, sizeof kElfMagic) == 0 &&
      static_cast<unsigned char>(image[18]) == 62 && image[19] == 0) {
    return ClientPlatform::LinuxX86_64;
  }
  return ClientPlatform::Unknown;
}

std::string_view PlatformName(ClientPlatform platform) {
  switch (platform) {
    case ClientPlatform::Windows:
      return "Windows";
    case ClientPlatform::LinuxX86_64:
      return "Linux x86_64";
    case ClientPlatform::Unknown:
      break;
  }
  return "unknown";
}

std::string PlatformRecord(ClientPlatform platform) {
  std::string record(kPlatformMagic);
  AppendU32(record, static_cast<std::uint32_t>(platform));
  AppendU32(record, 0);
  return record;
}

SigningKey::~SigningKey() { OPENSSL_cleanse(privateKey.data(), privateKey.size()); }

std::string_view StripSignatureTrailer(std::string_view image) {
  const auto place = FindTrailer(image);
  return place ? image.substr(0, place->start) : image;
}

std::optional<SignatureTrailer> ReadSignatureTrailer(std::string_view image) {
  const auto place = FindTrailer(image);
  if (!place) return std::nullopt;
  const char* trailer = image.data() + place->start;
  SignatureTrailer result;
  result.clientVersion = ReadU32(trailer + 12);
  std::memcpy(result.publisherKey.data(), trailer + 16, result.publisherKey.size());
  result.platform = RecordedPlatform(image.substr(0, place->start)).value_or(PlatformOfImage(image));
  return result;
}

bool IsSmallOrderKey(const PublisherKey& key) {
  // The y coordinates of the eight small-order points (little endian): 0, 1,
  // p - 1 and the two of the points of order 8. The sign bit only picks x.
  static constexpr std::array<PublisherKey, 5> kSmallOrderY{{
      {},
      {0x01},
      {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
      {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
       0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
      {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
       0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
  }};
  PublisherKey y = key;
  y[31] &= 0x7f;
  // A y from p = 2^255 - 19 up stands, in a lax decoder, for y - p (0 to 18).
  const bool atLeastP = y[31] == 0x7f && y[0] >= 0xed &&
                        std::all_of(y.begin() + 1, y.begin() + 31, [](unsigned char b) { return b == 0xff; });
  if (atLeastP) {
    const auto low = static_cast<unsigned char>(y[0] - 0xed);
    y.fill(0);
    y[0] = low;
  }
  return std::find(kSmallOrderY.begin(), kSmallOrderY.end(), y) != kSmallOrderY.end();
}

std::optional<SignatureTrailer> VerifySignedImage(std::string_view image, const PublisherKey& trusted) {
  const auto place = FindTrailer(image);
  const auto result = ReadSignatureTrailer(image);
  if (!place || !result || result->publisherKey != trusted || IsSmallOrderKey(trusted)) return std::nullopt;

  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, trusted.data(), trusted.size()));
  if (!key) return std::nullopt;
  const std::string_view signature = image.substr(place->start + kSignedFieldsSize, kSignatureSize);
  const auto verifies = [&](const std::string& message) {
    MdCtx ctx(EVP_MD_CTX_new());
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), Bytes(signature), signature.size(), Bytes(message), message.size()) == 1;
  };
  if (verifies(SignedMessage(image, *place))) return result;
  // A Windows program signed before its checksum was written as zeros, with
  // no Authenticode table since: signed whole, as written.
  if (place->windowsProgram && !place->pe.HasCertificateTable() && verifies(SignedMessage(image, *place, true)))
    return result;
  return std::nullopt;
}

std::optional<std::string> ReadProgramImage(const std::filesystem::path& file) {
  // A path is wide on Windows and the stream opens it so: no code page involved.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::string image(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(image.data(), size)) return std::nullopt;
  return image;
}

std::optional<SignatureTrailer> VerifySignedFile(const std::filesystem::path& file, const PublisherKey& trusted) {
  const auto image = ReadProgramImage(file);
  if (!image) return std::nullopt;
  return VerifySignedImage(*image, trusted);
}

bool GenerateSigningKey(SigningKey& key) {
  Pkey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!pkey) return false;
  std::size_t privateSize = key.privateKey.size();
  std::size_t publicSize = key.publicKey.size();
  return EVP_PKEY_get_raw_private_key(pkey.get(), key.privateKey.data(), &privateSize) == 1 &&
         privateSize == key.privateKey.size() &&
         EVP_PKEY_get_raw_public_key(pkey.get(), key.publicKey.data(), &publicSize) == 1 &&
         publicSize == key.publicKey.size();
}

bool DerivePublicKey(SigningKey& key) {
  Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.privateKey.data(), key.privateKey.size()));
  std::size_t publicSize = key.publicKey.size();
  return pkey && EVP_PKEY_get_raw_public_key(pkey.get(), key.publicKey.data(), &publicSize) == 1 &&
         publicSize == key.publicKey.size();
}

std::optional<std::string> SignImage(std::string_view image, std::uint32_t clientVersion, const SigningKey& key) {
  // Signing after Authenticode would change bytes its hash covers.
  const PeInspection pe = InspectPe(image);
  if (pe.kind == PeKind::MisplacedTable || pe.layout.HasCertificateTable()) return std::nullopt;
  Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.privateKey.data(), key.privateKey.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return std::nullopt;

  std::string signed_(StripSignatureTrailer(image));
  // A record of an earlier signing goes with its trailer.
  if (RecordedPlatform(signed_)) signed_.resize(signed_.size() - kPlatformRecordSize);
  const bool windowsProgram = pe.kind == PeKind::Pe;
  // Signed the Windows way, recorded as Windows: the bytes before an old
  // trailer alone may not read as a program, and the platform must not
  // depend on which of the two a reader inspects.
  const ClientPlatform platform = windowsProgram ? ClientPlatform::Windows : PlatformOfImage(signed_);
  const std::size_t recordSize = platform == ClientPlatform::Unknown ? 0 : kPlatformRecordSize;
  const TrailerPlace place{(windowsProgram ? (signed_.size() + 7) / 8 * 8 : signed_.size()) + recordSize,
                           windowsProgram, pe.layout};
  if (windowsProgram) {
    // Written as the signature reads it; Windows checks no program's
    // checksum but a driver's, and an Authenticode signer writes it anew.
    signed_.replace(pe.layout.checksumOffset, kPeChecksumSize, kPeChecksumSize, '\0');
    // The table must start 8-aligned right after the trailer: padded here,
    // the Authenticode signer adds nothing between them.
    signed_.resize(place.start - recordSize, '\0');
  }
  if (recordSize != 0) signed_.append(PlatformRecord(platform));
  signed_.append(kMagic);
  AppendU32(signed_, kSignatureFormat);
  AppendU32(signed_, clientVersion);
  signed_.append(reinterpret_cast<const char*>(key.publicKey.data()), key.publicKey.size());
  const std::string message = SignedMessage(signed_, place);
  unsigned char signature[kSignatureSize];
  std::size_t signatureSize = sizeof signature;
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &signatureSize, Bytes(message), message.size()) != 1 ||
      signatureSize != kSignatureSize) {
    return std::nullopt;
  }
  signed_.append(reinterpret_cast<const char*>(signature), signatureSize);
  // Bytes that only read as a Windows program once the trailer completes
  // their headers would be checked by other rules than they were signed by.
  if (InspectPe(signed_).kind != pe.kind) return std::nullopt;
  // A key whose public half does not match its private half would sign
  // something no one can verify, and a small-order one anything at all: check
  // before handing it out.
  if (!VerifySignedImage(signed_, key.publicKey)) return std::nullopt;
  return signed_;
}

std::optional<PublisherKey> ParsePublisherKey(std::string_view hex) {
  PublisherKey key{};
  const auto bytes = text::BytesFromHex(hex, key.size());
  if (!bytes) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::string PublisherKeyHex(const PublisherKey& key) {
  return text::HexOf(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

}  // namespace kr7314
