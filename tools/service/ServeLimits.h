#pragma once
// The limits the service serves under: how long a request may take, how many
// connections it holds, how failed logins are slowed, how long sessions live
// and how much log a unit may leave. Each has a default fit for a maker's
// service; the serving options of the command line change them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr7314svc {

struct ServeLimits {
  // A request's line, headers and body must have arrived within this time of
  // its start; a body is given `minUploadRate` bytes a second beyond it, so a
  // large log on a slow workshop link still arrives.
  std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};
  std::uint64_t minUploadRate = 4096;
  std::size_t maxHeaderBytes = 64 * 1024;  // the request line and headers together
  std::size_t maxConnections = 1000;
  std::size_t maxConnectionsPerAddress = 32;
  // Peers (a reverse proxy) whose connections carry many callers: not capped
  // per address, and the caller's address is the one they forward.
  std::vector<std::string> trustedProxies;

  // A failed login is answered after this delay; the buckets below then
  // refuse, as a wrong password, whoever has failed too often.
  std::chrono::milliseconds failedLoginDelay{1000};
  double serialFailureBurst = 10;
  double serialFailuresPerSecond = 1.0 / 6;  // ten a minute
  double addressFailureBurst = 100;
  double addressFailuresPerSecond = 1;
  std::size_t maxThrottled = 100000;  // serials and addresses tracked at once

  std::chrono::seconds sessionIdle{std::chrono::hours(2)};
  std::chrono::seconds sessionLifetime{std::chrono::hours(12)};
  std::size_t sessionsPerUnit = 4;

  std::uint64_t logQuota = std::uint64_t{512} << 20;  // bytes per unit
  std::size_t logFolderDepth = 8;                     // folders below the unit's log root
};

enum class LimitOption {
  NotOne,  // not a serving option: the caller goes on
  Taken,   // set from its value
  Bad,     // a serving option with a value it refuses; `error` says why
};

// Parses the serving option `name` with its `value` into `limits`.
LimitOption ParseLimitOption(std::string_view name, std::string_view value, ServeLimits& limits, std::string& error);

// The usage lines of the serving options.
extern const char* const kLimitOptionsUsage;

}  // namespace kr7314svc
