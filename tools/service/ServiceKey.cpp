/*
 * Loads an Ed25519 private key from a PEM file and signs a nonce followed by a body with it. Load
 * checks the file's mode before it reads the contents, and only a key of the right type gets as
 * far as the private constructor, so Sign can rely on having one. Sign uses a fresh context on
 * each call and keeps nothing between calls.
 */
#include "ServiceKey.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Digest.h"
#include "base/Text.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

constexpr std::size_t kNonceBytes = 32;

std::optional<std::string> ParseNonce(std::string_view hex) { return kr7314::text::BytesFromHex(hex, kNonceBytes); }

}  // namespace

// Defined here so that the header needs no OpenSSL types.
struct ServiceKey::Impl {
  std::unique_ptr<EVP_PKEY, PkeyFree> key;
};

ServiceKey::ServiceKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Must stand after Impl's definition: unique_ptr can delete only a complete type.
ServiceKey::~ServiceKey() = default;

std::unique_ptr<ServiceKey> ServiceKey::Load(const fs::path& file, std::string& error) {
  std::error_code ec;
  const fs::perms perms = fs::status(file, ec).permissions();
  if (ec) {
    error = file.string() + ": " + ec.message();
    return nullptr;
  }
  // As with any private key: one that others can read may be known to them.
  if ((perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
    error = file.string() + ": readable by others than its owner (make it 0600)";
    return nullptr;
  }
  std::ifstream in(file, std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    error = file.string() + ": cannot read";
    return nullptr;
  }
  // The BIO reads straight from `pem` without copying, so the buffer may be wiped only after the
  // key is parsed.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  auto impl = std::make_unique<Impl>();
  impl->key.reset(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  OPENSSL_cleanse(pem.data(), pem.size());
  if (!impl->key || EVP_PKEY_get_base_id(impl->key.get()) != EVP_PKEY_ED25519) {
    error = file.string() + ": not an Ed25519 private key";
    return nullptr;
  }
  // make_unique cannot reach the private constructor.
  return std::unique_ptr<ServiceKey>(new ServiceKey(std::move(impl)));
}

std::optional<std::string> ServiceKey::Sign(std::string_view nonceHex, std::string_view body) const {
  auto message = ParseNonce(nonceHex);
  if (!message) return std::nullopt;
  // The nonce goes in as raw bytes, not as hex: with a 100-byte body, 132 bytes are signed.
  message->append(body);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::array<unsigned char, 64> signature{};
  std::size_t size = signature.size();
  // The digest stays null because Ed25519 does its own hashing, and it takes the message in one
  // call instead of in pieces.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, impl_->key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &size, reinterpret_cast<const unsigned char*>(message->data()),
                     message->size()) != 1 ||
      size != signature.size())
    return std::nullopt;
  return ToHex(signature.data(), signature.size());
}

}  // namespace kr7314svc
