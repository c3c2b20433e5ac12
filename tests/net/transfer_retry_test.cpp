#include "net/TransferRetry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "tests/support/LocalHttpServer.h"

#ifdef _WIN32
using NativeSocket = SOCKET;
constexpr NativeSocket kNoSocket = INVALID_SOCKET;
void CloseSocket(NativeSocket s) { ::closesocket(s); }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;
void CloseSocket(NativeSocket s) { ::close(s); }
#endif

namespace kr7314 {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Takes every connection on 127.0.0.1 and resets it at once, before a byte
// of an answer: a service that goes down under the client.
class ResettingListener {
 public:
  ResettingListener() {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_socket == kNoSocket || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_socket, 8) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
      for (;;) {
        const NativeSocket client = ::accept(m_socket, nullptr, nullptr);
        if (client == kNoSocket || m_stopping.load()) {
          if (client != kNoSocket) CloseSocket(client);
          return;
        }
        ++m_accepted;
        const linger reset{1, 0};  // a close that resets
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
        CloseSocket(client);
      }
    });
  }
  ~ResettingListener() {
    m_stopping = true;
    if (m_thread.joinable()) {
      // One more connection wakes the accept.
      const NativeSocket wake = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<unsigned short>(m_port));
      ::connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
      m_thread.join();
      CloseSocket(wake);
    }
    if (m_socket != kNoSocket) CloseSocket(m_socket);
  }
  ResettingListener(const ResettingListener&) = delete;
  ResettingListener& operator=(const ResettingListener&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/x"; }
  int Accepted() const { return m_accepted.load(); }
  bool Listening() const { return m_port != 0; }

 private:
  NativeSocket m_socket = kNoSocket;
  int m_port = 0;
  std::atomic<int> m_accepted{0};
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

// Records the retries announced and lets each go at once.
struct PauseRecorder {
  std::vector<RetryNotice> notices;
  bool allow = true;
  RetryPauser Pauser() {
    return [this](const RetryNotice& notice) {
      notices.push_back(notice);
      return allow;
    };
  }
};

std::string Closed() {
  LocalHttpServer gone;
  return gone.Url("/x");
}

TEST(TransferRetry, WhichFailuresAreTriedAgainAndWithWhatPauses) {
  const struct {
    CURLcode code;
    long status;
    bool transport, noAnswerRetries;
  } cases[] = {
      {CURLE_COULDNT_CONNECT, 0, true, true},
      {CURLE_RECV_ERROR, 0, true, true},
      {CURLE_GOT_NOTHING, 0, true, true},
      {CURLE_OPERATION_TIMEDOUT, 0, true, true},
      {CURLE_PARTIAL_FILE, 200, true, false},  // the answer had begun
      {CURLE_OPERATION_TIMEDOUT, 200, true, false},
      {CURLE_OK, 500, false, false},  // an answer that arrived whole
      {CURLE_OK, 200, false, false},
      {CURLE_ABORTED_BY_CALLBACK, 200, false, false},  // cancelled
      {CURLE_WRITE_ERROR, 200, false, false},          // the client refused the body
      {CURLE_URL_MALFORMAT, 0, false, false},
      {CURLE_PEER_FAILED_VERIFICATION, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(curl_easy_strerror(c.code));
    const TransferResult result{c.code, c.status, {}};
    EXPECT_EQ(FailedInTransport(result), c.transport);
    EXPECT_EQ(ShouldRetry(result, RetryWhen::TransportFailure), c.transport);
    EXPECT_EQ(ShouldRetry(result, RetryWhen::NoAnswer), c.noAnswerRetries);
  }
  EXPECT_EQ(RetryPause(2), 1s);
  EXPECT_EQ(RetryPause(3), 2s);
  EXPECT_EQ(RetryPause(4), 4s);
}

TEST(TransferRetry, ARefusedConnectionIsTriedFourTimesWithGrowingPauses) {
  const std::string url = Closed();
  for (const RetryWhen when : {RetryWhen::TransportFailure, RetryWhen::NoAnswer}) {
    CHttpSession session;
    PauseRecorder pauses;
    int tries = 0;
    const TransferResult result = PerformWithRetries(session, when, pauses.Pauser(), [&](int tryNumber) {
      EXPECT_EQ(tryNumber, ++tries);
      session.Prepare(text::FromUtf8(url), L"f=1");
    });
    EXPECT_EQ(result.code, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(tries, kTransferTries);
    ASSERT_EQ(pauses.notices.size(), 3u);
    for (std::size_t i = 0; i < pauses.notices.size(); ++i) {
      EXPECT_EQ(pauses.notices[i].nextTry, static_cast<int>(i) + 2);
      EXPECT_EQ(pauses.notices[i].tries, 4);
      EXPECT_EQ(pauses.notices[i].pause, RetryPause(static_cast<int>(i) + 2));
      EXPECT_FALSE(pauses.notices[i].cause.empty());
    }
  }
}

TEST(TransferRetry, AConnectionResetBeforeTheAnswerIsTriedAgainEvenForTheUpdateRequest) {
  ResettingListener listener;
  ASSERT_TRUE(listener.Listening());
  CHttpSession session;
  PauseRecorder pauses;
  const TransferResult result = PerformWithRetries(session, RetryWhen::NoAnswer, pauses.Pauser(), [&](int) {
    session.Prepare(text::FromUtf8(listener.Url()), L"f=i");
  });
  EXPECT_FALSE(result.Completed());
  EXPECT_EQ(result.httpStatus, 0);
  EXPECT_EQ(pauses.notices.size(), 3u);
  EXPECT_EQ(listener.Accepted(), kTransferTries);
}

TEST(TransferRetry, AnAnswerCutShortIsTriedAgainOnlyWhereAnAnswerMayBeRepeated) {
  LocalHttpServer server;
  server.Post("/cut", server.Stall("BFpart", 1000, 10ms));
  for (const RetryWhen when : {RetryWhen::TransportFailure, RetryWhen::NoAnswer}) {
    server.ClearRequests();
    CHttpSession session;
    PauseRecorder pauses;
    const TransferResult result = PerformWithRetries(session, when, pauses.Pauser(), [&](int) {
      session.Prepare(server.WideUrl("/cut"), L"f=i");
    });
    EXPECT_EQ(result.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(result.httpStatus, 200);
    const std::size_t tries = when == RetryWhen::TransportFailure ? 4 : 1;
    EXPECT_EQ(server.RequestCount(), tries);
    // Every try sends the same body.
    for (const auto& request : server.Requests()) EXPECT_EQ(request.body, "f=i");
  }
}

TEST(TransferRetry, AStallPastTheLimitIsTriedAgainAndAStopEndsTheRetries) {
  LocalHttpServer server;
  server.Post("/stall", server.Stall("BF", 1000, 20s));
  CHttpSession session;
  session.SetTransferLimits(1, 1);
  PauseRecorder pauses;
  pauses.allow = false;  // the run was stopped during the pause
  const auto start = Clock::now();
  const TransferResult result = PerformWithRetries(session, RetryWhen::TransportFailure, pauses.Pauser(), [&](int) {
    session.Prepare(server.WideUrl("/stall"), L"f=0");
  });
  EXPECT_EQ(result.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(pauses.notices.size(), 1u);
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(TransferRetry, AWholeAnswerIsNeverTriedAgainWhateverItsStatus) {
  LocalHttpServer server;
  server.Post("/error", [](const LocalHttpServer::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("E Internal", "text/plain");
  });
  CHttpSession session;
  PauseRecorder pauses;
  const TransferResult result = PerformWithRetries(session, RetryWhen::TransportFailure, pauses.Pauser(), [&](int) {
    session.Prepare(server.WideUrl("/error"), L"f=0");
  });
  EXPECT_TRUE(result.Completed());
  EXPECT_EQ(result.httpStatus, 500);
  EXPECT_TRUE(pauses.notices.empty());
  EXPECT_EQ(server.RequestCount(), 1u);
}

// A proxy that wants a password: the same request goes again with each user
// name and password the asker gives, as often as it gives one; a refusal is
// an answer, never tried again as a fault of the link. Like tinyproxy the
// proxy refuses credentials it was given with 401.
TEST(TransferRetry, AProxysRefusalIsSentAgainOnlyWithTheCredentialsAsked) {
  struct Case {
    const char* name;
    std::vector<const char*> given;  // the asker's answers in order; nullptr: it gives none
    bool through;                    // the proxy passed the request on
    std::size_t performs;            // the request armed and sent
  };
  const Case cases[] = {
      {"the right one at once", {"right"}, true, 2},
      {"a wrong one, then the right one", {"wrong", "right"}, true, 3},
      {"none given", {nullptr}, false, 1},
      {"a wrong one, then none", {"wrong", nullptr}, false, 2},
  };
  LocalHttpServer service;  // only its address: the proxy answers for it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalHttpServer proxy;
    proxy.Post(service.Url("/u"), [](const LocalHttpServer::Request& req, httplib::Response& res) {
      const std::string authorization = req.Header("Proxy-Authorization");
      if (authorization == "Basic d29ya3Nob3A6cmlnaHQ=") {  // workshop:right
        res.set_content("through", "text/plain");
        return;
      }
      res.status = authorization.empty() ? 407 : 401;
      res.set_header("Proxy-Authenticate", "Basic realm=\"workshop\"");
    });
    CHttpSession session;
    session.SetProxy(L"http://127.0.0.1:" + std::to_wstring(proxy.Port()));
    std::size_t asked = 0;
    session.SetProxyCredentialsAsk([&] {
      const char* password = asked < c.given.size() ? c.given[asked] : nullptr;
      ++asked;
      if (password == nullptr) return false;
      session.UseProxyCredentials("workshop", password);
      return true;
    });
    PauseRecorder pauses;
    std::size_t performs = 0;
    const TransferResult result = PerformWithRetries(session, RetryWhen::TransportFailure, pauses.Pauser(), [&](int n) {
      EXPECT_EQ(static_cast<std::size_t>(n), ++performs);
      session.Prepare(service.WideUrl("/u"), L"a=1");
    });
    // Where libcurl has SSPI the first refusal is the 401 to the user's own.
    EXPECT_EQ(result.httpStatus == 200, c.through);
    EXPECT_EQ(std::string(session.m_response ? session.m_response : "") == "through", c.through);
    EXPECT_EQ(session.ProxyWantsCredentials(), !c.through);
    EXPECT_EQ(performs, c.performs);
    EXPECT_EQ(asked, c.given.size());
    EXPECT_TRUE(pauses.notices.empty());
    for (const auto& req : proxy.Requests()) EXPECT_EQ(req.body, "a=1");
    EXPECT_EQ(service.RequestCount(), 0u);
  }
}

// A 401 passed on from the service is no proxy's refusal while no
// credentials went to the proxy; once they did (the setting's, or the user's
// own where libcurl has SSPI), a 401 is the proxy's.
TEST(TransferRetry, A401IsTheProxysOnlyOnceCredentialsWentToIt) {
  const curl_version_info_data* curlInfo = curl_version_info(CURLVERSION_NOW);
  const bool ownCredentials = curlInfo != nullptr && (curlInfo->features & CURL_VERSION_SSPI) != 0;
  LocalHttpServer service;
  LocalHttpServer proxy;  // passes on the service's 401
  proxy.Post(service.Url("/u"), [](const LocalHttpServer::Request&, httplib::Response& res) { res.status = 401; });
  const std::wstring address = L"127.0.0.1:" + std::to_wstring(proxy.Port());
  for (const auto& [setting, refused] : {std::pair{L"http://" + address, ownCredentials},
                                         std::pair{L"http://workshop:right@" + address, true}}) {
    SCOPED_TRACE(text::ToUtf8(setting));
    CHttpSession session;
    session.SetProxy(setting);
    int asked = 0;
    session.SetProxyCredentialsAsk([&] {
      ++asked;
      return false;
    });
    const TransferResult result = PerformWithRetries(session, RetryWhen::NoAnswer, {}, [&](int) {
      session.Prepare(service.WideUrl("/u"), L"a=1");
    });
    EXPECT_EQ(result.httpStatus, 401);
    EXPECT_EQ(session.ProxyWantsCredentials(), refused);
    EXPECT_EQ(asked, refused ? 1 : 0);
  }
}

}  // namespace

}  // namespace kr7314
