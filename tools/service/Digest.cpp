/*
 * Digest, random and comparison helpers over the MD5 class and OpenSSL. Files are hashed in
 * blocks, so memory use does not grow with their size.
 */
#include "Digest.h"

#include "base/Md5.h"

#include <fstream>
#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace kr7314svc {

std::optional<Md5Digest> Md5OfFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  kr7314::Md5 md5;
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    // The last read usually comes up short and ends the loop, yet gcount() still counts its bytes:
    // 2.5 MiB is hashed as two full blocks and a half one.
    md5.Update(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
  }
  // Only reaching the end of the file counts as success; a digest of a partly read file is never
  // returned.
  if (in.bad() || !in.eof()) return std::nullopt;
  return md5.Finish();
}

Md5Digest Md5OfBytes(std::string_view bytes) {
  kr7314::Md5 md5;
  md5.Update(bytes);
  return md5.Finish().value_or(Md5Digest{});
}

std::optional<std::string> RandomHex(std::size_t byteCount) {
  std::vector<unsigned char> bytes(byteCount);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  return ToHex(bytes.data(), bytes.size());
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  // A length mismatch returns early; only the comparison of contents takes time independent of
  // where they differ.
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string ToHex(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // High half first: 0x3A becomes "3a".
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace kr7314svc
