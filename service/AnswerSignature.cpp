/*
 * Ties an update answer to the request that asked for it, by an Ed25519 signature over that
 * request's nonce and the answer's body. SignedExchange holds the key and the current nonce: Arm
 * draws the nonce and sends it as hex, and Accepts has AnswerSignedBy check the signature header
 * the session kept. Arm must run before each try and Accepts after the last, because a new nonce
 * replaces the one before.
 */
#include "service/AnswerSignature.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

#include "base/Text.h"
#include "net/HttpSession.h"
#include "service/ClientIdentity.h"

namespace kr7314 {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

constexpr std::size_t kSignatureBytes = 64;

std::optional<std::array<unsigned char, kSignatureBytes>> ParseSignature(std::string_view hex) {
  const auto parsed = text::BytesFromHex(hex, kSignatureBytes);
  if (!parsed) return std::nullopt;
  std::array<unsigned char, kSignatureBytes> bytes{};
  std::copy(parsed->begin(), parsed->end(), bytes.begin());
  return bytes;
}

}  // namespace

std::optional<AnswerNonce> FreshNonce() {
  AnswerNonce nonce{};
  // RAND_bytes gives 1 only on success; on any other result the buffer must not serve as a nonce.
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return std::nullopt;
  return nonce;
}

std::string NonceHex(const AnswerNonce& nonce) {
  return text::HexOf(std::string_view(reinterpret_cast<const char*>(nonce.data()), nonce.size()));
}

bool AnswerSignedBy(const PublisherKey& key, const AnswerNonce& nonce, std::string_view body,
                    const std::optional<std::string>& signatureHex) {
  // Under a small-order key a signature can verify without anyone holding a private key, so such a
  // key is refused before any verifying.
  if (!signatureHex || IsSmallOrderKey(key)) return false;
  const auto signature = ParseSignature(*signatureHex);
  if (!signature) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // Ed25519 verifies in one call over the whole message, so nonce and body are joined first: a
  // 100-byte body makes 132 bytes.
  std::string message(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  message.append(body);
  // No digest is named because Ed25519 hashes internally. Errors can be negative, so only exactly
  // 1 counts as a valid signature.
  return EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), signature->data(), signature->size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

SignedExchange SignedExchange::OfThisBuild() {
  if (kServiceKeyHex[0] == '\0') return SignedExchange(std::nullopt);
  // The build checks the setting's form; a key that still does not parse
  // trusts nothing rather than nothing being checked.
  return SignedExchange(ParsePublisherKey(kServiceKeyHex).value_or(PublisherKey{}));
}

void SignedExchange::Arm(CHttpSession& session) {
  if (!m_key) return;
  // Without a nonce the request goes out unmarked and its answer is refused.
  m_nonce = FreshNonce();
  if (m_nonce) session.AddRequestHeader(kNonceHeader, NonceHex(*m_nonce));
  session.KeepAnswerHeader(kSignatureHeader);
}

bool SignedExchange::Accepts(const CHttpSession& session, std::string_view body) const {
  if (!m_key) return true;
  // With a key set, a missing nonce refuses the answer before any signature is looked at.
  return m_nonce && AnswerSignedBy(*m_key, *m_nonce, body, session.AnswerHeader());
}

}  // namespace kr7314
