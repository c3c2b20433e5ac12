#pragma once
// When a request that failed on the way is sent again, and how long the
// client waits before it does. A transfer that the link let down (no
// connection, a connection reset, an answer cut short or stalled) is tried
// again; an answer that arrived whole never is, whatever its status, nor is
// a transfer the client stopped itself (cancelled, a body it refused).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "net/HttpSession.h"

namespace kr7314 {

// Which failed transfers a request may try again.
enum class RetryWhen {
  NoAnswer,          // only when no answer began (no HTTP status): the request may have been acted on
  TransportFailure,  // on any failure of the link, even mid-answer
};

inline constexpr int kTransferTries = 4;

// True when `result` failed in transport.
bool FailedInTransport(const TransferResult& result);
// True when a request sent under `when` is tried again after `result`.
bool ShouldRetry(const TransferResult& result, RetryWhen when);
// The pause before try `nextTry` (2..kTransferTries): 1, 2, 4 s.
std::chrono::seconds RetryPause(int nextTry);

// A retry to come: the try about to start, the tries in all, the pause
// before it and the failure's cause (libcurl's words).
struct RetryNotice {
  int nextTry = 0;
  int tries = kTransferTries;
  std::chrono::seconds pause{0};
  std::string cause;      // libcurl's words for the failed try
  std::int32_t code = 0;  // its CURLcode
  bool answered = false;  // an answer had begun (an HTTP status came)
};
// Tells of the retry and waits its pause; false when the run was stopped
// meanwhile (the request then ends with the failure it had).
using RetryPauser = std::function<bool(const RetryNotice&)>;

// Performs the request prepared on `session` up to kTransferTries times
// under `when`. `armTry` runs before every Perform (the first included; its
// number counts them all) and sets what a Perform consumes: a body sink, a
// form, a watch. Without a pauser the request is tried once in transport. A
// proxy's 407 is never retried as a transport failure: the request is sent
// again, as often as the session's asker gives credentials for it.
TransferResult PerformWithRetries(CHttpSession& session, RetryWhen when, const RetryPauser& pause,
                                  const std::function<void(int tryNumber)>& armTry = {});

}  // namespace kr7314
