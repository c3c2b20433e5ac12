#pragma once
// The service's signature on its update answers. A client built with the
// service's Ed25519 public key sends a fresh random nonce with each update
// request and accepts the answer only when it carries a signature by that
// key over the nonce's bytes followed by the answer's body, exactly as
// received: a relay on the way can neither change the list nor replay an
// older signed one.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/CodeSignature.h"

namespace kr7314 {

class CHttpSession;

inline constexpr const char* kNonceHeader = "X-Kr7314-Nonce";
inline constexpr const char* kSignatureHeader = "X-Kr7314-Signature";

using AnswerNonce = std::array<unsigned char, 32>;

// A nonce from the system's random source; nothing when it gave none.
std::optional<AnswerNonce> FreshNonce();
std::string NonceHex(const AnswerNonce& nonce);  // lower case

// Whether `signatureHex` (128 hex digits, either case) is a signature by
// `key` over `nonce` followed by `body`. False for no signature, malformed
// hex, or a key of small order.
bool AnswerSignedBy(const PublisherKey& key, const AnswerNonce& nonce, std::string_view body,
                    const std::optional<std::string>& signatureHex);

// One update request's part in it, from the key this client was built with:
// with no key it adds nothing and accepts every answer.
class SignedExchange {
 public:
  explicit SignedExchange(std::optional<PublisherKey> key) : m_key(key) {}
  // The built-in service key (none when the build set none).
  static SignedExchange OfThisBuild();

  // Before each try of the request: a fresh nonce goes with it, and the
  // answer's signature is kept.
  void Arm(CHttpSession& session);
  // After the answer arrived: whether the client may act on it.
  bool Accepts(const CHttpSession& session, std::string_view body) const;

 private:
  std::optional<PublisherKey> m_key;
  std::optional<AnswerNonce> m_nonce;  // of the try under way
};

}  // namespace kr7314
