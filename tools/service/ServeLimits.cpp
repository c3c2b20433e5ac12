/*
 * Turns serving options from the command line into fields of ServeLimits, checking each number's
 * range before it is stored. ParseLimitOption handles one name and value at a time and tells the
 * caller whether the option was taken, was bad or is not one of these.
 */
#include "ServeLimits.h"

#include <charconv>

namespace kr7314svc {

namespace {

// The whole value must be digits: "30s" stops early and fails, as do signs, blanks, an empty value
// and numbers too large for 64 bits. `out` may be written even when the result is false.
bool Number(std::string_view value, std::uint64_t low, std::uint64_t high, std::uint64_t& out) {
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
  return ec == std::errc() && end == value.data() + value.size() && out >= low && out <= high;
}

}  // namespace

// Plain text that nothing ties to the code: defaults and options changed elsewhere must be changed
// here too.
const char* const kLimitOptionsUsage =
    "Serving limits (defaults in brackets):\n"
    "  --request-timeout SECONDS        a request's headers and body must arrive in time [30];\n"
    "                                   a body gets 4 KiB a second more\n"
    "  --max-connections N              connections held at once [1000]\n"
    "  --max-connections-per-address N  of them from one address (IPv6: one /64) [32]\n"
    "  --trusted-proxy ADDRESS          a proxy in front: not capped per address, and its\n"
    "                                   X-Forwarded-For names the caller (may be repeated)\n"
    "  --sessions-per-unit N            sessions a unit holds at once, the oldest goes [4]\n"
    "  --session-lifetime HOURS         a session ends this long after its login [12]\n"
    "  --log-quota MIB                  log bytes a unit may leave [512]\n"
    "  --log-folder-depth N             log folders below a unit's log root [8]\n";

LimitOption ParseLimitOption(std::string_view name, std::string_view value, ServeLimits& limits, std::string& error) {
  // Parsed into a local first, so a refused value leaves `limits` untouched.
  std::uint64_t n = 0;
  const auto bad = [&](const char* what) {
    error = std::string(name) + " wants " + what;
    return LimitOption::Bad;
  };
  if (name == "--request-timeout") {
    if (!Number(value, 1, 3600, n)) return bad("seconds from 1 to 3600");
    limits.requestTimeout = std::chrono::seconds(n);
  } else if (name == "--max-connections") {
    if (!Number(value, 1, 100000, n)) return bad("a number from 1 to 100000");
    limits.maxConnections = n;
  } else if (name == "--max-connections-per-address") {
    if (!Number(value, 1, 100000, n)) return bad("a number from 1 to 100000");
    limits.maxConnectionsPerAddress = n;
  } else if (name == "--trusted-proxy") {
    if (value.empty()) return bad("an address");
    // Adds to the list, whereas repeating one of the numeric options replaces its earlier value.
    limits.trustedProxies.emplace_back(value);
  } else if (name == "--sessions-per-unit") {
    if (!Number(value, 1, 1000, n)) return bad("a number from 1 to 1000");
    limits.sessionsPerUnit = n;
  } else if (name == "--session-lifetime") {
    if (!Number(value, 1, 24 * 365, n)) return bad("hours from 1 to 8760");
    limits.sessionLifetime = std::chrono::hours(n);
  } else if (name == "--log-quota") {
    if (!Number(value, 1, std::uint64_t{1} << 30, n)) return bad("MiB from 1 on");
    // MiB to bytes: 512 becomes 536870912. The upper bound of 2^30 MiB gives 2^50 bytes, so the
    // shift cannot overflow.
    limits.logQuota = n << 20;
  } else if (name == "--log-folder-depth") {
    if (!Number(value, 0, 64, n)) return bad("a number from 0 to 64");
    limits.logFolderDepth = n;
  } else {
    // Leaves `error` alone, so the caller can try the name against other options.
    return LimitOption::NotOne;
  }
  return LimitOption::Taken;
}

}  // namespace kr7314svc
