// kr7314-sign: the publisher's tool for the client's signature trailer.
//
//   kr7314-sign keygen KEYFILE
//       makes a new Ed25519 key; the private key goes to KEYFILE (created
//       0600, never overwritten, never printed), the public key's hex to stdout
//   kr7314-sign public KEYFILE
//       prints the hex of the public half of the private key in KEYFILE
//   kr7314-sign sign FILE --key KEYFILE [--version N]
//       appends a signed trailer to FILE, replacing one it already has, for
//       the version the client binary was built as; a --version other than
//       that one is refused and FILE left as it was. A
//       Windows program is signed before its Authenticode signature, which
//       then keeps both valid; one that carries Authenticode already is refused
//   kr7314-sign verify FILE (--publisher PUBKEYHEX | --key KEYFILE)
//       exit 0 when FILE carries a valid trailer by that publisher (the
//       public key's hex, or the public half of a private key file); says
//       which key signed, also when it is refused. A key of small order is
//       never trusted.
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CodeSignature.h"
#include "platform/PeSignatureLayout.h"

using namespace kr7314;

namespace {

namespace fs = std::filesystem;

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

int Usage() {
  std::fputs(
      "usage: kr7314-sign keygen KEYFILE\n"
      "       kr7314-sign public KEYFILE\n"
      "       kr7314-sign sign FILE --key KEYFILE [--version N]\n"
      "       kr7314-sign verify FILE (--publisher PUBKEYHEX | --key KEYFILE)\n",
      stderr);
  return 2;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "kr7314-sign: %s\n", what.c_str());
  return 1;
}

std::optional<std::string> ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Private key file: PKCS#8 PEM, as OpenSSL writes it.
int KeyGen(const std::string& keyFile) {
  SigningKey key;
  if (!GenerateSigningKey(key)) return Fail("cannot generate a key");
  Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.privateKey.data(), key.privateKey.size()));
  Bio pem(BIO_new(BIO_s_mem()));
  if (!pkey || !pem || PEM_write_bio_PrivateKey(pem.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return Fail("cannot encode the key");
  char* data = nullptr;
  const long size = BIO_get_mem_data(pem.get(), &data);

  const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(keyFile + ": " + std::strerror(errno) + " (an existing key is never overwritten)");
  long done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, static_cast<std::size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  const bool closed = ::close(fd) == 0;
  if (done != size || !closed) {
    ::unlink(keyFile.c_str());
    return Fail(keyFile + ": cannot write the key");
  }
  std::printf("%s\n", PublisherKeyHex(key.publicKey).c_str());
  return 0;
}

bool LoadKey(const std::string& keyFile, SigningKey& key) {
  auto pem = ReadWhole(keyFile);
  if (!pem) return false;
  Bio bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
  Pkey pkey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  OPENSSL_cleanse(pem->data(), pem->size());
  std::size_t size = key.privateKey.size();
  return pkey && EVP_PKEY_get_base_id(pkey.get()) == EVP_PKEY_ED25519 &&
         EVP_PKEY_get_raw_private_key(pkey.get(), key.privateKey.data(), &size) == 1 && size == key.privateKey.size() &&
         DerivePublicKey(key);
}

int PrintPublicKey(const std::string& keyFile) {
  SigningKey key;
  if (!LoadKey(keyFile, key)) return Fail(keyFile + ": not a readable Ed25519 private key");
  std::printf("%s\n", PublisherKeyHex(key.publicKey).c_str());
  return 0;
}

std::optional<std::uint32_t> ParseVersion(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

// The version the client binary was built as, from the tag its build embeds.
std::optional<std::uint32_t> BuiltVersion(std::string_view image) {
  constexpr std::string_view kTag = "KR7314-CLIENT-VERSION=";
  std::set<std::uint32_t> found;
  for (std::size_t at = image.find(kTag); at != std::string_view::npos; at = image.find(kTag, at + 1)) {
    const std::string_view rest = image.substr(at + kTag.size(), 12);
    const std::size_t end = rest.find(';');
    if (end == std::string_view::npos) continue;
    if (const auto v = ParseVersion(rest.substr(0, end))) found.insert(*v);
  }
  if (found.size() != 1) return std::nullopt;
  return *found.begin();
}

// The version FILE is signed as: always the one it was built as, which the
// client it becomes reports to the service. A client signed as another
// version is offered again and again (the service and the trailer disagree
// on what it is), so a --version is only a check of the build's own.
std::optional<std::uint32_t> VersionToSign(const std::string& file, std::string_view image,
                                           const std::optional<std::string>& versionText) {
  std::optional<std::uint32_t> asked;
  if (versionText) {
    asked = ParseVersion(*versionText);
    if (!asked) {
      Fail("--version needs a number from 1 to 4294967295");
      return std::nullopt;
    }
  }
  const auto built = BuiltVersion(StripSignatureTrailer(image));
  if (!built) {
    Fail(file + ": no client version found in it: not a kr7314 client build; refused");
    return std::nullopt;
  }
  if (asked && *asked != *built) {
    Fail(file + ": built as version " + std::to_string(*built) + ", not " + std::to_string(*asked) +
         "; a client is signed only as the version it was built as (build it with -DKR7314_CLIENT_VERSION=" +
         std::to_string(*asked) + "); not signed");
    return std::nullopt;
  }
  return built;
}

int Sign(const std::string& file, const std::string& keyFile, std::optional<std::string> versionText) {
  SigningKey key;
  if (!LoadKey(keyFile, key)) return Fail(keyFile + ": not a readable Ed25519 private key");
  const auto image = ReadWhole(file);
  if (!image) return Fail(file + ": cannot read");
  const PeInspection pe = InspectPe(*image);
  if (pe.kind == PeKind::MisplacedTable)
    return Fail(file + ": its certificate table is not where its headers say; refused");
  if (pe.layout.HasCertificateTable())
    return Fail(file +
                ": already carries an Authenticode signature, which signing now would break; "
                "sign with kr7314-sign first, then with Authenticode");
  const auto version = VersionToSign(file, *image, versionText);
  if (!version) return 1;
  const auto signedImage = SignImage(*image, *version, key);
  if (!signedImage) return Fail("signing failed");

  // Written beside and renamed over, so FILE is never left half-signed.
  const fs::path target(file);
  const fs::path temporary = target.string() + ".kr7314-sign.tmp";
  std::error_code ec;
  const auto perms = fs::status(target, ec).permissions();
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(signedImage->data(), static_cast<std::streamsize>(signedImage->size()));
    out.close();
    if (!out) {
      fs::remove(temporary, ec);
      return Fail(temporary.string() + ": cannot write");
    }
  }
  fs::permissions(temporary, perms, ec);
  fs::rename(temporary, target, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return Fail(file + ": cannot replace");
  }
  std::printf("signed %s: version %u, publisher %s\n", file.c_str(), *version, PublisherKeyHex(key.publicKey).c_str());
  return 0;
}

int Verify(const std::string& file, const std::optional<std::string>& publisherHex,
           const std::optional<std::string>& keyFile) {
  PublisherKey trusted{};
  if (publisherHex) {
    const auto parsed = ParsePublisherKey(*publisherHex);
    if (!parsed) return Fail("--publisher needs the 64 hex digits of a public key");
    trusted = *parsed;
  } else {
    SigningKey key;
    if (!keyFile || !LoadKey(*keyFile, key)) return Fail(keyFile.value_or("") + ": not a readable Ed25519 private key");
    trusted = key.publicKey;
  }
  if (IsSmallOrderKey(trusted)) return Fail(PublisherKeyHex(trusted) + " is a key of small order: it proves nothing");

  const auto image = ReadWhole(file);
  if (!image) return Fail(file + ": cannot read");
  if (const auto trailer = VerifySignedImage(*image, trusted)) {
    std::printf("valid: %s, version %u, publisher %s\n", file.c_str(), trailer->clientVersion,
                PublisherKeyHex(trailer->publisherKey).c_str());
    return 0;
  }
  const auto claimed = ReadSignatureTrailer(*image);
  if (!claimed && InspectPe(*image).kind == PeKind::MisplacedTable)
    return Fail(file + ": its certificate table is not where its headers say; no signature counts");
  if (!claimed) return Fail(file + ": no signature");
  if (claimed->publisherKey != trusted)
    return Fail(file + ": signed by another key, " + PublisherKeyHex(claimed->publisherKey) + ", not by " +
                PublisherKeyHex(trusted));
  return Fail(file + ": signature by " + PublisherKeyHex(trusted) + " is not valid");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return Usage();
  const std::string& command = args[0];
  const std::string& file = args[1];
  std::optional<std::string> key, version, publisher;
  for (std::size_t i = 2; i < args.size(); ++i) {
    std::optional<std::string>* target = nullptr;
    if (args[i] == "--key" && (command == "sign" || command == "verify")) target = &key;
    if (args[i] == "--version" && command == "sign") target = &version;
    if (args[i] == "--publisher" && command == "verify") target = &publisher;
    if (!target || i + 1 >= args.size()) return Usage();
    *target = args[++i];
  }
  if (command == "keygen" && args.size() == 2) return KeyGen(file);
  if (command == "public" && args.size() == 2) return PrintPublicKey(file);
  if (command == "sign" && key) return Sign(file, *key, version);
  // Verifying needs exactly one key to trust: without one, any signer would do.
  if (command == "verify" && (publisher.has_value() != key.has_value())) return Verify(file, publisher, key);
  return Usage();
}
