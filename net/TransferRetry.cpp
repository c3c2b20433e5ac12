#include "net/TransferRetry.h"

namespace kr7314 {

bool FailedInTransport(const TransferResult& result) {
  switch (result.code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      // Completed, cancelled, refused by the client's own checks, or a fault
      // that another try would meet again (an address, a certificate).
      return false;
  }
}

bool ShouldRetry(const TransferResult& result, RetryWhen when) {
  if (!FailedInTransport(result)) return false;
  return when == RetryWhen::TransportFailure || result.httpStatus == 0;
}

std::chrono::seconds RetryPause(int nextTry) {
  if (nextTry <= 2) return std::chrono::seconds(1);
  if (nextTry == 3) return std::chrono::seconds(2);
  return std::chrono::seconds(4);
}

TransferResult PerformWithRetries(CHttpSession& session, RetryWhen when, const RetryPauser& pause,
                                  const std::function<void(int tryNumber)>& armTry) {
  int performed = 0;
  for (int tryNumber = 1;;) {
    if (armTry) armTry(++performed);
    TransferResult result = session.Perform();
    // The proxy's refusal is an answer, not a fault of the link: the same
    // request goes again only with the credentials asked for it.
    if (session.ProxyWantsCredentials()) {
      if (session.AskProxyCredentials()) continue;
      return result;
    }
    if (!pause || tryNumber >= kTransferTries || !ShouldRetry(result, when)) return result;
    ++tryNumber;
    const RetryNotice notice{tryNumber,
                             kTransferTries,
                             RetryPause(tryNumber),
                             result.errorText,
                             static_cast<std::int32_t>(result.code),
                             result.httpStatus != 0};
    if (!pause(notice)) return result;
  }
}

}  // namespace kr7314
