/*
 * Computes an MD5 digest piece by piece through OpenSSL. m_ok links the calls: Reset sets it, a
 * failing Update clears it, and Finish clears it too, so further bytes are ignored until the next
 * Reset.
 */
#include "base/Md5.h"

#include <openssl/evp.h>

namespace kr7314 {

struct Md5::Context {
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
};

Md5::Md5() : m_context(std::make_unique<Context>()) { Reset(); }
// Defaulted here, not in the header, because unique_ptr can delete a Context only where its type
// is complete.
Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

bool Md5::Reset() {
  // A moved-from object has no context, and OpenSSL may have failed to allocate one: both make
  // this false.
  m_ok = m_context && m_context->ctx && EVP_DigestInit_ex(m_context->ctx.get(), EVP_md5(), nullptr) == 1;
  return m_ok;
}

bool Md5::Update(std::string_view bytes) {
  if (m_ok && !bytes.empty()) m_ok = EVP_DigestUpdate(m_context->ctx.get(), bytes.data(), bytes.size()) == 1;
  return m_ok;
}

std::optional<Md5Digest> Md5::Finish() {
  if (!m_ok) return std::nullopt;
  m_ok = false;  // finished: a second call has nothing to give
  Md5Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(m_context->ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace kr7314
