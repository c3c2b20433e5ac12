#pragma once
// Passwords as salted scrypt hashes, each record carrying its own cost:
//   $scrypt$ln=14,r=8,p=1$SALT$HASH
// (N = 2^ln; SALT 16 bytes and HASH 32 bytes in base64 without padding), so
// that the cost can be raised later without touching older records.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr7314svc {

struct ScryptCost {
  int ln = 14;  // about 30 ms and 16 MiB on a current core
  int r = 8;
  int p = 1;
  bool operator==(const ScryptCost&) const = default;
};

// "ln=L,r=R,p=P" (r and p may be left out: 8 and 1); nothing for values
// outside the bounds this service accepts (ln 1..20, r 1..32, p 1..16).
std::optional<ScryptCost> ParseScryptCost(std::string_view text);
std::string ScryptCostText(const ScryptCost& cost);

// A record for `password` with a fresh random salt; nothing when the
// random generator or the key derivation fails.
std::optional<std::string> HashPassword(std::string_view password, const ScryptCost& cost);

// Records for many passwords at once, on every core (imports of thousands
// of accounts); nothing when one of them fails.
std::optional<std::vector<std::string>> HashPasswords(const std::vector<std::string>& passwords,
                                                      const ScryptCost& cost);

// Whether `password` is the one `record` was made from; the comparison takes
// the same time wherever the hashes differ. A malformed record matches nothing.
bool VerifyPassword(std::string_view password, std::string_view record);

// The cost a record was made with; nothing for a malformed record.
std::optional<ScryptCost> CostOfRecord(std::string_view record);

}  // namespace kr7314svc
