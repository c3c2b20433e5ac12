/*
 * Turns a password into a one-line text record and later checks a password against such a record.
 * Hashing draws a random salt, runs the scrypt derivation through OpenSSL and joins cost, salt and
 * hash as text; verifying splits the record again and repeats the derivation with the salt and
 * cost found in it. Costs are held to fixed bounds before they reach the derivation, whether they
 * come from a caller or from a record. Nothing is kept between calls, which lets the batch
 * function run the single one on several threads. Failures come back as an empty optional or as
 * false.
 */
#include "PasswordHash.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace kr7314svc {
namespace {

constexpr std::string_view kPrefix = "$scrypt$";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes enter the buffer at the low end and leave six bits at a time from the top. Bits already
// written stay above the ones in use, where the 0x3F mask drops them. No '=' is added: 16 bytes
// give 22 characters and 32 bytes give 43.
std::string Base64(const std::vector<unsigned char>& bytes) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(buffer >> bits) & 0x3F]);
    }
  }
  // The last two or four bits are filled up with zeros on the right. A 16-byte input has 128 bits,
  // so 2 remain after 21 characters and are shifted left by 4; FromBase64 insists on those zeros.
  if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3F]);
  return out;
}

std::optional<std::vector<unsigned char>> FromBase64(std::string_view text) {
  std::vector<unsigned char> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    // The search covers 64 characters, not the whole array, so the zero byte that ends kAlphabet
    // cannot match as a 65th digit. '=' and '$' are refused here too.
    const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
    if (!at) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero padding, so each text has one reading.
  if (bits >= 6 || (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

// The bounds limit what a cost can demand. The largest one, ln=20 and r=32, takes a little over 4
// GiB for each derivation, which is why Scrypt does its memory sum in 64 bits.
bool InBounds(const ScryptCost& cost) {
  return cost.ln >= 1 && cost.ln <= 20 && cost.r >= 1 && cost.r <= 32 && cost.p >= 1 && cost.p <= 16;
}

struct FreeKdf {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct FreeKdfContext {
  void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

std::optional<std::vector<unsigned char>> Scrypt(std::string_view password, const std::vector<unsigned char>& salt,
                                                 const ScryptCost& cost) {
  const std::unique_ptr<EVP_KDF, FreeKdf> kdf(EVP_KDF_fetch(nullptr, "SCRYPT", nullptr));
  if (!kdf) return std::nullopt;
  const std::unique_ptr<EVP_KDF_CTX, FreeKdfContext> context(EVP_KDF_CTX_new(kdf.get()));
  if (!context) return std::nullopt;
  // With ln=14, r=8 and p=1, n is 16384 and the sum below is 1024 * 16385 + 1048576 = 17826816
  // bytes: the need of scrypt plus 1 MiB to spare.
  std::uint64_t n = std::uint64_t{1} << cost.ln;
  auto r = static_cast<std::uint32_t>(cost.r);
  auto p = static_cast<std::uint32_t>(cost.p);
  // scrypt needs 128 * r * (N + p) bytes; OpenSSL's default cap is below
  // the largest cost accepted here.
  std::uint64_t maxmem = 128 * std::uint64_t{r} * (n + p) + (1u << 20);
  // OSSL_PARAM takes pointers to non-const data, so the password and salt are copied. The copies,
  // like n, r, p and maxmem, must live until the derive call returns, because the array holds only
  // their addresses.
  std::string pass(password);
  std::vector<unsigned char> saltCopy(salt);
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, pass.data(), pass.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltCopy.data(), saltCopy.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxmem),
      OSSL_PARAM_construct_end(),
  };
  std::vector<unsigned char> out(kHashBytes);
  const bool derived = EVP_KDF_derive(context.get(), out.data(), out.size(), params) == 1;
  // Wiped before the result is looked at, so the copy of the password is cleared after a failed
  // derivation as well.
  OPENSSL_cleanse(pass.data(), pass.size());
  if (!derived) return std::nullopt;
  return out;
}

struct ParsedRecord {
  ScryptCost cost;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> hash;
};

// Cuts the text after the prefix at its first two '$'. A third '$' would land in the hash part,
// where FromBase64 refuses it.
std::optional<ParsedRecord> ParseRecord(std::string_view record) {
  if (!record.starts_with(kPrefix)) return std::nullopt;
  record.remove_prefix(kPrefix.size());
  const std::size_t costEnd = record.find('$');
  if (costEnd == std::string_view::npos) return std::nullopt;
  const std::size_t saltEnd = record.find('$', costEnd + 1);
  if (saltEnd == std::string_view::npos) return std::nullopt;
  ParsedRecord parsed;
  const auto cost = ParseScryptCost(record.substr(0, costEnd));
  auto salt = FromBase64(record.substr(costEnd + 1, saltEnd - costEnd - 1));
  auto hash = FromBase64(record.substr(saltEnd + 1));
  // The salt may have any length but zero, while the hash must have exactly kHashBytes:
  // VerifyPassword compares that many bytes without looking at the size again.
  if (!cost || !salt || !hash || salt->empty() || hash->size() != kHashBytes) return std::nullopt;
  // Only the canonical text: one cost, one record.
  if (ScryptCostText(*cost) != record.substr(0, costEnd)) return std::nullopt;
  return ParsedRecord{*cost, std::move(*salt), std::move(*hash)};
}

}  // namespace

// Items may come in any order, and ln is the one that must be there. "r=8,ln=14" is accepted here,
// but ParseRecord refuses it inside a record because ScryptCostText would write it differently.
std::optional<ScryptCost> ParseScryptCost(std::string_view text) {
  ScryptCost cost;
  bool seenLn = false;
  for (bool more = !text.empty(); more;) {
    const std::size_t comma = text.find(',');
    // Without a comma the position is npos, and substr then takes all the remaining text as the
    // last item.
    const std::string_view item = text.substr(0, comma);
    more = comma != std::string_view::npos;  // a trailing comma leaves an empty item, refused below
    text = more ? text.substr(comma + 1) : std::string_view();
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = item.substr(eq + 1);
    int number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // from_chars stops at the first character it cannot use, so "14x" would read as 14 without the
    // check on end. A minus sign is read as well; InBounds refuses the negative number later.
    if (ec != std::errc() || end != value.data() + value.size() || value.empty()) return std::nullopt;
    if (key == "ln") {
      cost.ln = number;
      seenLn = true;
    } else if (key == "r") {
      cost.r = number;
    } else if (key == "p") {
      cost.p = number;
    } else {
      return std::nullopt;
    }
  }
  if (!seenLn || !InBounds(cost)) return std::nullopt;
  return cost;
}

std::string ScryptCostText(const ScryptCost& cost) {
  return "ln=" + std::to_string(cost.ln) + ",r=" + std::to_string(cost.r) + ",p=" + std::to_string(cost.p);
}

std::optional<std::string> HashPassword(std::string_view password, const ScryptCost& cost) {
  // A caller can fill in a ScryptCost without going through ParseScryptCost, so the bounds are
  // checked again before the shift by ln.
  if (!InBounds(cost)) return std::nullopt;
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return std::nullopt;
  const auto hash = Scrypt(password, salt, cost);
  if (!hash) return std::nullopt;
  return std::string(kPrefix) + ScryptCostText(cost) + "$" + Base64(salt) + "$" + Base64(*hash);
}

std::optional<std::vector<std::string>> HashPasswords(const std::vector<std::string>& passwords,
                                                      const ScryptCost& cost) {
  // One slot for each password, made before the threads start. Each index is handed out once, so
  // no two threads write the same slot and no lock is needed, and the records keep the order of
  // the passwords whichever finishes first.
  std::vector<std::optional<std::string>> records(passwords.size());
  std::atomic<std::size_t> next{0};
  // hardware_concurrency may return 0 when the number is unknown; one worker is then started. The
  // upper limit of 16 also bounds how many derivations hold their memory at once.
  const std::size_t workers = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
  {
    // The jthread destructors join at the end of this block. The block must stay closed before the
    // records are read below, or they could still be in the making.
    std::vector<std::jthread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        for (std::size_t i = next++; i < passwords.size(); i = next++) records[i] = HashPassword(passwords[i], cost);
      });
    }
  }
  std::vector<std::string> made;
  made.reserve(records.size());
  for (auto& record : records) {
    if (!record) return std::nullopt;
    made.push_back(std::move(*record));
  }
  return made;
}

bool VerifyPassword(std::string_view password, std::string_view record) {
  const auto parsed = ParseRecord(record);
  if (!parsed) return false;
  // The record's own cost is used, not the current default, so records made with an older cost
  // still verify.
  const auto hash = Scrypt(password, parsed->salt, parsed->cost);
  return hash && CRYPTO_memcmp(hash->data(), parsed->hash.data(), kHashBytes) == 0;
}

// The whole record is parsed, so a damaged salt or hash gives nothing even when the cost itself is
// readable.
std::optional<ScryptCost> CostOfRecord(std::string_view record) {
  const auto parsed = ParseRecord(record);
  if (!parsed) return std::nullopt;
  return parsed->cost;
}

}  // namespace kr7314svc
