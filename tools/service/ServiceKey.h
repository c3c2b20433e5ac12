#pragma once
// The service's Ed25519 signing key for its update answers: read from the
// private key file kr7314-sign keygen makes (PKCS#8 PEM, mode 0600). An
// answer is signed over the request's nonce followed by the answer's body,
// so that a client built with the public half can tell the service's own
// answer to its own request from anything a relay on the way made up.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kr7314svc {

inline constexpr const char* kNonceHeader = "X-Kr7314-Nonce";
inline constexpr const char* kSignatureHeader = "X-Kr7314-Signature";

class ServiceKey {
 public:
  // Nothing, and `error` set, for a file that cannot be read, is readable by
  // others than its owner, or holds no Ed25519 private key.
  static std::unique_ptr<ServiceKey> Load(const std::filesystem::path& file, std::string& error);
  ~ServiceKey();
  ServiceKey(const ServiceKey&) = delete;
  ServiceKey& operator=(const ServiceKey&) = delete;

  // The signature's hex over the nonce named by `nonceHex` (64 hex digits,
  // either case) and `body`; nothing when the nonce is not of that form.
  std::optional<std::string> Sign(std::string_view nonceHex, std::string_view body) const;

 private:
  struct Impl;
  explicit ServiceKey(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kr7314svc
