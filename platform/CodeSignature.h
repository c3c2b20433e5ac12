#pragma once
// Code signatures on the client's executable: a trailer appended to the file
// holds a magic, the trailer format, the client version the file was built
// as, the publisher's Ed25519 public key and a signature by that key over
// every byte before the trailer and the trailer's own fields before the
// signature. A Windows program keeps its trailer right before an Authenticode
// signature added after it, and its trailer's signature leaves out what
// Authenticode leaves out of its own hash (the checksum and the certificate
// table's entry, read as zeros, and the table). A file is genuine only for
// the key the caller trusts: its trailer names that key and its signature
// checks out under it.
//
// The platform a program was built for is recorded in a platform record
// signed with the rest, right before the trailer. The trailer keeps its
// format 1, so clients that know nothing of the record verify such files as
// before (to them it is one more signed byte run); a file without the record
// reads as the platform of its file format (a Windows program, a Linux
// x86_64 ELF program), which its signature covers all the same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kr7314 {

using PublisherKey = std::array<unsigned char, 32>;

// The platforms a client is built for; the numbers are the platform record's.
enum class ClientPlatform : std::uint32_t {
  Unknown = 0,  // no program this client knows how to run
  Windows = 1,
  LinuxX86_64 = 2,
};

struct SignatureTrailer {
  std::uint32_t clientVersion = 0;
  PublisherKey publisherKey{};
  ClientPlatform platform = ClientPlatform::Unknown;
};

// The platform `image`'s file format is built for: a Windows program, or an
// ELF program for Linux on x86_64; Unknown for anything else.
ClientPlatform PlatformOfImage(std::string_view image);
// The platform's name for people, as a user agent's token names it: "Windows",
// "Linux x86_64", "unknown".
std::string_view PlatformName(ClientPlatform platform);
// The platform record SignImage puts before the trailer: "KR7314PF", the
// platform (u32 LE) and four zero bytes.
inline constexpr std::size_t kPlatformRecordSize = 16;
std::string PlatformRecord(ClientPlatform platform);

inline constexpr std::uint32_t kSignatureFormat = 1;
inline constexpr std::size_t kSignatureTrailerSize = 8 + 4 + 4 + 32 + 64;

// The trailer of `image` when it names `trusted` and its signature is valid
// under that key. Nothing for a file signed by any other key, and nothing at
// all when `trusted` is a key of small order, under which forged signatures
// verify.
std::optional<SignatureTrailer> VerifySignedImage(std::string_view image, const PublisherKey& trusted);
// The same for a file's contents; nothing when it cannot be read.
std::optional<SignatureTrailer> VerifySignedFile(const std::filesystem::path& file, const PublisherKey& trusted);
// The bytes of a program file; nothing when it cannot be read.
std::optional<std::string> ReadProgramImage(const std::filesystem::path& file);
// The trailer's fields as written, its signature not checked: which key a
// file claims to be signed by, to name it when it is refused. The platform is
// the record's, or the file format's when there is none.
std::optional<SignatureTrailer> ReadSignatureTrailer(std::string_view image);
// Whether `key` encodes a point of small order (the identity and the other
// points of the curve's eight-element torsion group, in any encoding the
// decoder might take). No signature under such a key proves anything.
bool IsSmallOrderKey(const PublisherKey& key);
// The file of the running program, as the system opens it (not a name that a
// rename could have moved).
std::filesystem::path RunningExecutableFile();

// `image` up to its trailer, when it carries one (valid or not); a Windows
// program's certificate table after the trailer goes with it.
std::string_view StripSignatureTrailer(std::string_view image);

// An Ed25519 key pair; the private half is the 32-byte seed.
struct SigningKey {
  std::array<unsigned char, 32> privateKey{};
  PublisherKey publicKey{};
  SigningKey() = default;
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  ~SigningKey();
};

// A fresh random key pair; false when none could be made.
bool GenerateSigningKey(SigningKey& key);
// Fills in the public half from the private one; false when it is not a key.
bool DerivePublicKey(SigningKey& key);
// `image` (a trailer and platform record on it replaced) with a trailer
// signed by `key`, after the platform record of its file format (none when
// that is Unknown). A
// Windows program gets its checksum written as zeros and is padded with zeros
// to 8 bytes before the trailer, so that an Authenticode signature can follow
// it. Nothing for a Windows program that already carries an Authenticode
// signature (signing now would break that one), whose certificate table is
// not where its headers say, or that would read as a Windows program only
// once the trailer completes its headers.
std::optional<std::string> SignImage(std::string_view image, std::uint32_t clientVersion, const SigningKey& key);

// 64 hex digits, either case; nothing for anything else.
std::optional<PublisherKey> ParsePublisherKey(std::string_view hex);
std::string PublisherKeyHex(const PublisherKey& key);  // lower case

}  // namespace kr7314
