#pragma once
// MD5 digests through OpenSSL, of a stream piece by piece.
#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace kr7314 {

using Md5Digest = std::array<unsigned char, 16>;

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(Md5&&) noexcept;
  Md5& operator=(Md5&&) noexcept;

  // Starts a new digest; false when OpenSSL refuses.
  bool Reset();
  // False once anything failed; the digest is then lost.
  bool Update(std::string_view bytes);
  // The digest of everything since the last Reset; nothing when a step
  // failed. The next digest needs a Reset.
  std::optional<Md5Digest> Finish();

 private:
  struct Context;
  std::unique_ptr<Context> m_context;
  bool m_ok = false;
};

}  // namespace kr7314
