// The service's signature on update answers, as the client checks it: the
// check itself, and one update request's exchange over a real session.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>

#include "base/Text.h"
#include "net/HttpSession.h"
#include "platform/CodeSignature.h"
#include "service/AnswerSignature.h"
#include "tests/support/LocalHttpServer.h"

namespace kr7314 {

namespace {

// Lets a unique_ptr own the OpenSSL key, so it is freed on every way out of Sign. A unique_ptr
// calls its deleter only for a non-null pointer.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// A throwaway key pair of the test.
struct TestKey {
  SigningKey pair;
  // Fatal gtest assertions cannot be used in a constructor, so a failed key generation is recorded
  // with EXPECT and the test runs on.
  TestKey() { EXPECT_TRUE(GenerateSigningKey(pair)); }

  // The hex of the signature over `nonce` followed by `body`.
  std::string Sign(const std::string& nonce, const std::string& body) const {
    // The signature is made with OpenSSL's own Ed25519 calls from the raw private key, so
    // AnswerSignedBy is measured against a plain signature over nonce and body joined without a
    // separator.
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, pair.privateKey.data(), pair.privateKey.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    const std::string message = nonce + body;
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    // Ed25519 hashes the message itself, so the digest argument of the init call stays null and
    // the whole message goes in with one EVP_DigestSign call. The null checks come first because
    // the later calls use both pointers. `size` is read as the room in the buffer before it is
    // written.
    EXPECT_TRUE(pkey && ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
                EVP_DigestSign(ctx.get(), signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                               message.size()) == 1);
    // 64 signature bytes give 128 hex digits, the length the cases below shorten and lengthen by
    // one.
    return text::HexOf(std::string_view(reinterpret_cast<const char*>(signature), sizeof signature));
  }
};

// The length is passed explicitly, so a zero byte inside the nonce does not end the string.
std::string Raw(const AnswerNonce& nonce) { return std::string(reinterpret_cast<const char*>(nonce.data()), nonce.size()); }

std::optional<AnswerNonce> NonceFromHex(const std::string& hex) {
  // A nonce is as long as a key: the key's parser reads it.
  const auto bytes = ParsePublisherKey(hex);
  // Text that does not parse gives no nonce. The test service then leaves its answer unsigned, and
  // the tests use the same result to check that a sent header is well formed.
  if (!bytes) return std::nullopt;
  AnswerNonce nonce{};
  std::copy(bytes->begin(), bytes->end(), nonce.begin());
  return nonce;
}

TEST(AnswerSignature, OnlyTheKeysSignatureOverThisNonceAndBodyHolds) {
  const TestKey service;
  const TestKey other;
  const auto nonce = FreshNonce();
  const auto otherNonce = FreshNonce();
  ASSERT_TRUE(nonce && otherNonce);
  // Were the two nonces equal, the replay case below would prove nothing.
  ASSERT_NE(*nonce, *otherNonce);
  // The 10 bytes are 'L', a blank, 0, 1, the five letters of "entry" and the literal's own closing
  // zero. Without the length the string would end after two bytes.
  const std::string body("L \0\1entry", 10);  // a list's count holds zero bytes
  const std::string good = service.Sign(Raw(*nonce), body);
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string flipped = good;
  // The digit is swapped for a different valid one, so length and alphabet stay right and only the
  // signature's value is wrong.
  flipped[10] = flipped[10] == '0' ? '1' : '0';

  struct Case {
    const char* what;
    PublisherKey key;
    AnswerNonce nonce;
    std::string body;
    // Nothing means the answer had no signature header; an empty string means the header was there
    // without a value. Both must be refused.
    std::optional<std::string> signature;
    bool accepted;
  };
  // Each refused case departs from the good one in one respect. The shortened signature has 127
  // digits and the lengthened one 129, while the one with a blank keeps 128 characters (64 + 1 +
  // 63), so a length check alone cannot catch it.
  const Case cases[] = {
      {"good", service.pair.publicKey, *nonce, body, good, true},
      {"upper-case hex", service.pair.publicKey, *nonce, body, upper, true},
      {"another key", other.pair.publicKey, *nonce, body, good, false},
      {"signed by another key", service.pair.publicKey, *nonce, body, other.Sign(Raw(*nonce), body), false},
      {"changed body", service.pair.publicKey, *nonce, body + "x", good, false},
      {"body cut at its zero byte", service.pair.publicKey, *nonce, body.substr(0, 2), good, false},
      {"another nonce (a replayed answer)", service.pair.publicKey, *otherNonce, body, good, false},
      {"no signature", service.pair.publicKey, *nonce, body, std::nullopt, false},
      {"empty signature", service.pair.publicKey, *nonce, body, std::string(), false},
      {"one bit changed", service.pair.publicKey, *nonce, body, flipped, false},
      {"one digit short", service.pair.publicKey, *nonce, body, good.substr(1), false},
      {"one digit more", service.pair.publicKey, *nonce, body, good + "0", false},
      {"not hex", service.pair.publicKey, *nonce, body, "g" + good.substr(1), false},
      {"blank inside", service.pair.publicKey, *nonce, body, good.substr(0, 64) + " " + good.substr(65), false},
      // The identity point: every signature verifies under it.
      {"small-order key", *ParsePublisherKey("0100000000000000000000000000000000000000000000000000000000000000"),
       *nonce, body, "01" + std::string(62, '0') + std::string(64, '0'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(AnswerSignedBy(c.key, c.nonce, c.body, c.signature), c.accepted) << c.what;
}

// The answer the test service gives: signed over the request's nonce, or as `sign` says.
class SignedExchangeTest : public ::testing::Test {
 protected:
  enum class Signing { OverRequestNonce, OverAnotherNonce, None };

  void Serve(Signing signing) {
    // `signing` is captured by value because the handler is called after Serve has returned.
    server.Post("/script/update.php", [this, signing](const LocalHttpServer::Request& req, httplib::Response& res) {
      res.set_content(kBody, "application/octet-stream");
      const auto nonce = NonceFromHex(req.Header(kNonceHeader));
      // The body is already set here, so an unsigned answer differs from a signed one only in the
      // missing header.
      if (signing == Signing::None || !nonce) return;
      // For OverAnotherNonce the signature is well formed and made with the right key, but covers
      // a nonce the request did not send, as a replayed answer would.
      const AnswerNonce signedNonce = signing == Signing::OverRequestNonce ? *nonce : AnswerNonce{};
      res.set_header(kSignatureHeader, key.Sign(Raw(signedNonce), kBody));
    });
  }

  // One try of an update request as the update run makes it.
  bool Exchange(SignedExchange& exchange) {
    // Arm has to come between Prepare and Perform: a request that is prepared again without it
    // carries no nonce.
    session.Prepare(server.WideUrl("/script/update.php"), L"serial=1&pwd=2");
    exchange.Arm(session);
    EXPECT_TRUE(session.Perform().Completed());
    // The body is taken by pointer and length, with an empty string when the session holds no
    // response.
    const std::string body(session.m_response ? session.m_response : "",
                           static_cast<std::size_t>(session.m_responseLength));
    EXPECT_EQ(body, kBody);
    return exchange.Accepts(session, body);
  }

  static constexpr const char* kBody = "L list";
  TestKey key;
  LocalHttpServer server;
  CHttpSession session;
};

TEST_F(SignedExchangeTest, AClientWithTheKeySendsAFreshNonceAndTakesOnlyAnswersSignedOverIt) {
  Serve(Signing::OverRequestNonce);
  SignedExchange exchange(key.pair.publicKey);
  EXPECT_TRUE(Exchange(exchange));
  EXPECT_TRUE(Exchange(exchange));  // a retry: its own nonce, its own signature
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string first = requests[0].Header(kNonceHeader);
  EXPECT_TRUE(NonceFromHex(first)) << first;
  EXPECT_NE(first, requests[1].Header(kNonceHeader));
  EXPECT_EQ(requests[0].body, "serial=1&pwd=2");  // the body as without the key

  // The nonce and the kept header belong to that one request.
  session.Prepare(server.WideUrl("/script/update.php"), L"serial=1&pwd=2");
  // The same session without a new Arm: neither the nonce header nor the kept signature may carry
  // over from the exchange before.
  ASSERT_TRUE(session.Perform().Completed());
  EXPECT_FALSE(server.Requests().back().HasHeader(kNonceHeader));
  EXPECT_FALSE(session.AnswerHeader());
}

TEST_F(SignedExchangeTest, AClientWithTheKeyRefusesAnUnsignedOrReplayedAnswer) {
  for (const Signing signing : {Signing::None, Signing::OverAnotherNonce}) {
    Serve(signing);
    SignedExchange exchange(key.pair.publicKey);
    // The number shown on failure is the enum's value: 1 for another nonce, 2 for no signature.
    EXPECT_FALSE(Exchange(exchange)) << static_cast<int>(signing);
  }
  // Signed by someone else over the right nonce.
  const TestKey other;
  Serve(Signing::OverRequestNonce);
  // The service still signs with `key`, so the nonce and body match and only the expected public
  // key differs.
  SignedExchange exchange(other.pair.publicKey);
  EXPECT_FALSE(Exchange(exchange));
}

TEST_F(SignedExchangeTest, AClientWithoutAKeySendsNoNonceAndTakesAnyAnswer) {
  Serve(Signing::None);
  // Without a key there is nothing to check against, so the unsigned answer is taken and the
  // request shows no trace of the exchange.
  SignedExchange exchange(std::nullopt);
  EXPECT_TRUE(Exchange(exchange));
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_FALSE(server.Requests()[0].HasHeader(kNonceHeader));
}

}  // namespace

}  // namespace kr7314
