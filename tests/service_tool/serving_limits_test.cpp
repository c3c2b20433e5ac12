// The service under its serving limits: request deadlines, connection caps,
// body limits before the caller is known, the failed-login throttle, the
// session rules and the log naming, quota and depth. Callers come from
// several loopback addresses (127.0.0.x), so that per-address rules can be
// told from the rest.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ConnectionGuard.h"
#include "LogQuota.h"
#include "LogStore.h"
#include "LoginThrottle.h"
#include "ServeLimits.h"
#include "SessionTable.h"
#include "TestStore.h"
#include "UpdateService.h"
#include "TestFiles.h"

namespace kr7314 {

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kr7314svc::ServeLimits;

using kr7314svc::testfiles::WriteFile;
using kr7314svc::testfiles::ReadFile;


// A plain TCP connection from the loopback address `source`.
class Raw {
 public:
  Raw(const std::string& source, int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    connected_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~Raw() {
    if (fd_ >= 0) ::close(fd_);
  }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool Connected() const { return connected_; }
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads what comes within `limit`; `closed` tells whether the service
  // closed the connection meanwhile.
  std::string Read(std::chrono::milliseconds limit, bool* closed = nullptr) {
    std::string got;
    const auto until = Clock::now() + limit;
    if (closed) *closed = false;
    while (Clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        if (closed) *closed = true;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(n));
      // A whole answer: its head and as much body as it announced.
      const std::size_t head = got.find("\r\n\r\n");
      const std::size_t length = got.find("Content-Length: ");
      if (!closed && head != std::string::npos && length != std::string::npos &&
          got.size() >= head + 4 + std::stoul(got.substr(length + 16)))
        break;
    }
    return got;
  }

 private:
  int fd_;
  bool connected_ = false;
};

std::string PostText(const std::string& path, const std::string& body, const std::string& extraHeaders = {}) {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
         extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string StatusOf(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
std::string BodyOf(const std::string& answer) {
  const std::size_t head = answer.find("\r\n\r\n");
  return head == std::string::npos ? std::string() : answer.substr(head + 4);
}

class ServingLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kr7314svc-limits-" + std::to_string(std::random_device()()));
    data_ = root_ / "data";
    WriteFile(data_ / "config.json", R"({
      "accounts": [
        {"serial": "111111111", "password": "secret", "state": "registered"},
        {"serial": "222222222", "password": "secret", "state": "registered"}
      ]
    })");
    WriteFile(data_ / "software" / "a.bin", "some software");
    limits_.failedLoginDelay = 0ms;
  }

  void TearDown() override {
    Stop();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void Start() {
    std::string error;
    if (!imported_) {
      ASSERT_TRUE(kr7314svc::testing::ImportTestConfig(data_, error)) << error;
      imported_ = true;
    }
    service_ = kr7314svc::UpdateService::Open(data_, error, {}, kr7314svc::testing::TestDatabaseUrl());
    ASSERT_TRUE(service_) << error;
    service_->SetLimits(limits_);
    port_ = service_->Bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { service_->Run(); });
  }

  void Stop() {
    if (service_) service_->Stop();
    if (thread_.joinable()) thread_.join();
    service_.reset();
  }

  httplib::Result Post(const std::string& path, const std::string& body, const std::string& cookie = {}) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10);
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return client.Post(path, headers, body, "application/x-www-form-urlencoded");
  }

  // The verdict letter and the cookie of a login.
  std::pair<char, std::string> Login(const std::string& serial, const std::string& password) {
    auto res = Post("/script/update.php", "serial=" + serial + "&pwd=" + password + "&clientversion=306");
    if (!res || res->body.empty()) return {'?', {}};
    const std::string setCookie = res->get_header_value("Set-Cookie");
    return {res->body[0], setCookie.substr(0, setCookie.find(';'))};
  }

  httplib::Result Upload(const std::string& cookie, const std::string& name, const std::string& contents) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10);
    const httplib::MultipartFormDataItems items = {{"file", contents, name, "application/octet-stream"},
                                                   {"name", name, "", ""}};
    return client.Post("/script/logupload.php", {{"Cookie", cookie}}, items);
  }

  fs::path root_;
  fs::path data_;
  ServeLimits limits_;
  std::unique_ptr<kr7314svc::UpdateService> service_;
  std::thread thread_;
  bool imported_ = false;  // the accounts moved into the store, once
  int port_ = 0;
};

TEST_F(ServingLimitsTest, ASlowOrSilentCallerIsCutOffAtTheRequestDeadline) {
  limits_.requestTimeout = 1500ms;
  Start();
  const std::string login = PostText("/script/update.php", "serial=111111111&pwd=secret&clientversion=306");
  const struct {
    const char* what;
    std::string sentAtOnce;  // then a byte a second of the rest
    std::string trickled;
  } cases[] = {
      {"silent", "", ""},
      {"headers a byte a second", "", login},
      {"body a byte a second", login.substr(0, login.find("\r\n\r\n") + 4), "serial=111111111&pwd=secret"},
  };
  std::vector<std::future<std::pair<bool, double>>> callers;
  for (const auto& c : cases) {
    callers.push_back(std::async(std::launch::async, [this, &c] {
      Raw raw("127.0.0.2", port_);
      const auto start = Clock::now();
      raw.Send(c.sentAtOnce);
      bool closed = false;
      for (std::size_t i = 0; i < 10 && !closed; ++i) {
        if (i < c.trickled.size()) raw.Send(c.trickled.substr(i, 1));
        raw.Read(1000ms, &closed);
      }
      return std::pair{closed, std::chrono::duration<double>(Clock::now() - start).count()};
    }));
  }
  // Meanwhile a caller that sends its request at once is served at once.
  std::this_thread::sleep_for(300ms);
  const auto start = Clock::now();
  EXPECT_EQ(Login("111111111", "secret").first, 'L');
  EXPECT_LT(Clock::now() - start, 1s);
  for (std::size_t i = 0; i < callers.size(); ++i) {
    const auto [closed, seconds] = callers[i].get();
    EXPECT_TRUE(closed) << cases[i].what;
    EXPECT_GE(seconds, 1.4) << cases[i].what;
    EXPECT_LT(seconds, 4.0) << cases[i].what;
  }
}

TEST_F(ServingLimitsTest, ConnectionsAreCappedPerAddressButNotForATrustedProxy) {
  limits_.maxConnectionsPerAddress = 3;
  limits_.trustedProxies = {"127.0.0.9"};
  Start();
  const std::string login = PostText("/script/update.php", "serial=111111111&pwd=secret&clientversion=306");
  // Answered, so held by the service, and kept open for the next request.
  const auto served = [&](Raw& raw) { return raw.Send(login) && BodyOf(raw.Read(3000ms)).substr(0, 1) == "L"; };
  std::vector<std::unique_ptr<Raw>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<Raw>("127.0.0.2", port_));
    ASSERT_TRUE(served(*held.back()));
  }
  {
    Raw fourth("127.0.0.2", port_);
    fourth.Send(login);
    const std::string answer = fourth.Read(3000ms);
    EXPECT_EQ(StatusOf(answer), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(BodyOf(answer), "E Too many connections");
  }
  Raw other("127.0.0.3", port_);
  EXPECT_TRUE(served(other));
  std::vector<std::unique_ptr<Raw>> proxied;
  for (int i = 0; i < 5; ++i) {
    proxied.push_back(std::make_unique<Raw>("127.0.0.9", port_));
    EXPECT_TRUE(served(*proxied.back())) << "proxied " << i;
  }
  // A freed slot is taken again, once the service has seen the close.
  held.pop_back();
  bool again = false;
  for (const auto until = Clock::now() + 3s; !again && Clock::now() < until; std::this_thread::sleep_for(50ms)) {
    Raw next("127.0.0.2", port_);
    again = served(next);
  }
  EXPECT_TRUE(again);
}

TEST(CallerAddress, IPv6CountsByItsSiteAndAProxyNamesItsCaller) {
  const struct {
    const char* address;
    const char* key;
  } keys[] = {
      {"127.0.0.5", "127.0.0.5"},
      {"::ffff:10.1.2.3", "10.1.2.3"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
  };
  for (const auto& k : keys) EXPECT_EQ(kr7314svc::AddressKey(k.address), k.key) << k.address;

  ServeLimits limits;
  limits.trustedProxies = {"127.0.0.1"};
  httplib::Request req;
  req.remote_addr = "127.0.0.1";
  req.headers.emplace("X-Forwarded-For", "6.6.6.6, 10.0.0.7");
  EXPECT_EQ(kr7314svc::CallerAddress(req, limits), "10.0.0.7");  // the entry the proxy added
  req.remote_addr = "192.0.2.1";                                   // not the proxy: its header counts for nothing
  EXPECT_EQ(kr7314svc::CallerAddress(req, limits), "192.0.2.1");
}

TEST_F(ServingLimitsTest, BodiesBeyondWhatTheEndpointNeedsAreRefusedUnread) {
  limits_.logQuota = 64 << 10;
  Start();
  const auto [verdict, cookie] = Login("111111111", "secret");
  ASSERT_EQ(verdict, 'L');
  const std::string big = std::to_string(256u << 20);
  const std::string session = "Cookie: " + cookie + "\r\n";
  const struct {
    std::string path;
    std::string headers;
    const char* status;
    const char* body;
  } cases[] = {
      {"/script/update.php", "", "HTTP/1.1 413 Payload Too Large", "E Request too large"},
      {"/script/manual.php", "", "HTTP/1.1 413 Payload Too Large", "E Request too large"},
      {"/script/get.php", session, "HTTP/1.1 413 Payload Too Large", "E Request too large"},
      {"/script/logupload.php", "", "HTTP/1.1 403 Forbidden", "E No session"},
      {"/script/register.php", "", "HTTP/1.1 403 Forbidden", "E No session"},
      {"/script/logupload.php", session, "HTTP/1.1 413 Payload Too Large", "E Log quota exceeded"},
      // Asking leave to send changes nothing: the refusal comes instead.
      {"/script/logupload.php", "Expect: 100-continue\r\n", "HTTP/1.1 403 Forbidden", "E No session"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.headers);
    Raw raw("127.0.0.2", port_);
    // Only the head is sent: an answer that comes at once did not wait for the body.
    raw.Send("POST " + c.path + " HTTP/1.1\r\nHost: x\r\n" + c.headers + "Content-Length: " + big + "\r\n\r\n");
    const auto start = Clock::now();
    bool closed = false;
    const std::string answer = raw.Read(3000ms, &closed);
    EXPECT_EQ(StatusOf(answer), c.status);
    EXPECT_EQ(BodyOf(answer), c.body);
    EXPECT_TRUE(closed);  // the unread body ends the connection
    EXPECT_LT(Clock::now() - start, 2500ms);
  }
  // Headers are capped too: what a caller could otherwise make the service hold.
  Raw padded("127.0.0.2", port_);
  std::string head = "POST /script/update.php HTTP/1.1\r\nHost: x\r\n";
  while (head.size() < limits_.maxHeaderBytes + 1024) head += "X-Pad: " + std::string(1000, 'p') + "\r\n";
  padded.Send(head);
  bool paddedClosed = false;
  EXPECT_EQ(StatusOf(padded.Read(3000ms, &paddedClosed)), "HTTP/1.1 400 Bad Request");
  EXPECT_TRUE(paddedClosed);
  Raw chunked("127.0.0.2", port_);
  chunked.Send("POST /script/update.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(StatusOf(chunked.Read(3000ms)), "HTTP/1.1 411 Length Required");
  // A login's body within its limit is read as always.
  auto res = Post("/script/update.php", "serial=111111111&pwd=secret&clientversion=306" + std::string(3000, ' '));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(LoginThrottle, BucketsPerSerialAndAddressEmptyAndFillAgain) {
  ServeLimits limits;
  limits.serialFailureBurst = 3;
  limits.serialFailuresPerSecond = 0.5;
  limits.addressFailureBurst = 5;
  limits.addressFailuresPerSecond = 0.1;
  kr7314svc::LoginThrottle throttle(limits);
  const auto t0 = Clock::now();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(throttle.Allows("1", "10.0.0.1", t0));
    throttle.Failed("1", true, "10.0.0.1", t0);
  }
  EXPECT_FALSE(throttle.Allows("1", "10.0.0.1", t0));  // the serial's bucket is empty
  EXPECT_FALSE(throttle.Allows("1", "10.0.0.2", t0));  // from anywhere
  EXPECT_TRUE(throttle.Allows("2", "10.0.0.1", t0));   // the address has tokens left
  EXPECT_TRUE(throttle.Allows("1", "10.0.0.1", t0 + 2s));  // one token back
  throttle.Failed("2", true, "10.0.0.1", t0);
  throttle.Failed("3", true, "10.0.0.1", t0);
  EXPECT_FALSE(throttle.Allows("4", "10.0.0.1", t0));  // the address has failed five times
  EXPECT_TRUE(throttle.Allows("4", "10.0.0.3", t0));
  EXPECT_TRUE(throttle.Allows("4", "10.0.0.1", t0 + 10s));
}

TEST(LoginThrottle, AFullTableForgetsNoLimitedCaller) {
  ServeLimits limits;
  limits.serialFailureBurst = 1;
  limits.serialFailuresPerSecond = 0.001;
  limits.maxThrottled = 2;
  kr7314svc::LoginThrottle throttle(limits);
  const auto t0 = Clock::now();
  throttle.Failed("a", true, "10.0.0.1", t0);
  throttle.Failed("b", true, "10.0.0.2", t0);
  for (int i = 0; i < 5; ++i) throttle.Failed("c", true, "10.0.0.3", t0);  // the table is full: c goes untracked
  EXPECT_FALSE(throttle.Allows("a", "10.0.0.9", t0));
  EXPECT_FALSE(throttle.Allows("b", "10.0.0.9", t0));
  EXPECT_TRUE(throttle.Allows("c", "10.0.0.9", t0));
}

TEST(LoginThrottle, AMadeUpSerialCountsOnlyAgainstItsAddress) {
  ServeLimits limits;
  limits.serialFailureBurst = 1;
  limits.addressFailureBurst = 3;
  limits.addressFailuresPerSecond = 0.001;
  kr7314svc::LoginThrottle throttle(limits);
  const auto t0 = Clock::now();
  throttle.Failed("nobody", false, "10.0.0.1", t0);
  EXPECT_TRUE(throttle.Allows("nobody", "10.0.0.2", t0));
  throttle.Failed("nobody", false, "10.0.0.1", t0);
  throttle.Failed("nobody", false, "10.0.0.1", t0);
  EXPECT_FALSE(throttle.Allows("123456789", "10.0.0.1", t0));
}

TEST_F(ServingLimitsTest, FailedLoginsAreDelayedAndLimitedAsAWrongPassword) {
  limits_.failedLoginDelay = 600ms;
  limits_.serialFailureBurst = 2;
  limits_.serialFailuresPerSecond = 1;
  Start();
  // Failures delayed, in parallel: the delay holds no lock.
  const auto start = Clock::now();
  auto first = std::async(std::launch::async, [this] { return Login("111111111", "wrong").first; });
  auto second = std::async(std::launch::async, [this] { return Login("111111111", "wrong").first; });
  EXPECT_EQ(first.get(), 'I');
  EXPECT_EQ(second.get(), 'I');
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 600ms);
  EXPECT_LT(took, 1150ms);  // one after the other would take 1200
  // Limited now: the right password is answered as a wrong one, delayed too.
  const auto limited = Clock::now();
  const auto [verdict, cookie] = Login("111111111", "secret");
  EXPECT_EQ(verdict, 'I');
  EXPECT_TRUE(cookie.empty());
  EXPECT_GE(Clock::now() - limited, 600ms);
  EXPECT_EQ(Login("222222222", "secret").first, 'L');  // another unit is not held up
  std::this_thread::sleep_for(1100ms);                  // a token back
  EXPECT_EQ(Login("111111111", "secret").first, 'L');
}

TEST(SessionTable, EndsAtCloseIdleLifetimeAndBeyondTheUnitsCap) {
  using Table = kr7314svc::SessionTable<int>;
  Table table({10min, 60min, 2});
  const auto t0 = Clock::now();
  const auto live = [&](const std::optional<std::string>& id, Clock::time_point at) {
    return id && table.With(*id, [](const std::string&, int&) {}, at);
  };
  const auto a = table.Create("1", 1, t0);
  const auto b = table.Create("1", 2, t0 + 1s);
  const auto other = table.Create("2", 3, t0 + 2s);
  EXPECT_TRUE(live(a, t0 + 3s));
  const auto c = table.Create("1", 4, t0 + 4s);  // a third of unit 1: its oldest goes
  EXPECT_FALSE(live(a, t0 + 5s));
  EXPECT_TRUE(live(b, t0 + 5s));
  EXPECT_TRUE(live(c, t0 + 5s));
  EXPECT_TRUE(table.End(*c));
  EXPECT_FALSE(live(c, t0 + 6s));
  // Used every few minutes, b still ends an hour after its login.
  for (auto at = t0 + 5min; at < t0 + 60min; at += 5min) EXPECT_TRUE(live(b, at));
  EXPECT_FALSE(live(b, t0 + 61min));
  // Unused for longer than the idle time.
  EXPECT_FALSE(live(other, t0 + 2s + 11min));
}

TEST_F(ServingLimitsTest, AUnitHoldsAtMostItsCapOfSessions) {
  limits_.sessionsPerUnit = 2;
  Start();
  std::vector<std::string> cookies;
  for (int i = 0; i < 3; ++i) cookies.push_back(Login("111111111", "secret").second);
  const int expected[] = {403, 200, 200};
  for (int i = 0; i < 3; ++i) {
    auto res = Post("/script/get.php", "f=0", cookies[i]);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, expected[i]) << "login " << i;
  }
}

TEST(NumberedLogName, NumbersBeforeTheExtensionAndStaysAFileName) {
  const std::string longStem(260, 'a');
  const struct {
    std::string stored;
    unsigned n;
    std::string numbered;
  } cases[] = {
      {"x.log", 2, "x~2.log"},
      {"archive.tar.gz", 3, "archive.tar~3.gz"},
      {".hidden", 2, ".hidden~2"},
      {"noext", 12, "noext~12"},
      {std::string(250, 'a') + ".log", 2, std::string(249, 'a') + "~2.log"},
      {std::string(248, 'a') + "%3Ab.log", 2, std::string(248, 'a') + "~2.log"},  // not inside an escape
  };
  for (const auto& c : cases) {
    const std::string numbered = kr7314svc::NumberedLogName(c.stored, c.n);
    EXPECT_EQ(numbered, c.numbered) << c.stored;
    EXPECT_LE(numbered.size(), 255u);
  }
}

TEST_F(ServingLimitsTest, LogsAreNeverOverwrittenAndKeepToQuotaAndDepth) {
  limits_.logQuota = 40 << 10;
  limits_.logFolderDepth = 2;
  Start();
  const std::string cookie = Login("111111111", "secret").second;
  ASSERT_FALSE(cookie.empty());
  const fs::path logs = data_ / "logs" / "111111111";
  // Depth: two folders below the unit's log root, no more.
  for (const auto& [dir, accepted] : std::vector<std::pair<std::string, bool>>{{"a/b/c", false}, {"a/b", true}}) {
    auto res = Post("/script/logsetdir.php", "dir=" + dir, cookie);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, accepted ? 200 : 400) << dir;
  }
  // The same name again is another log.
  for (const char* contents : {"first", "second", "third"}) {
    auto up = Upload(cookie, "x.log", contents);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 200);
  }
  EXPECT_EQ(ReadFile(logs / "a" / "b" / "x.log"), "first");
  EXPECT_EQ(ReadFile(logs / "a" / "b" / "x~2.log"), "second");
  EXPECT_EQ(ReadFile(logs / "a" / "b" / "x~3.log"), "third");
  // Three small logs count three blocks: 28 KiB of the 40 left, and what
  // does not fit is refused whole, leaving nothing.
  const std::string tooBig(30 << 10, 'z');
  auto refused = Upload(cookie, "big.log", tooBig);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_FALSE(fs::exists(logs / "a" / "b" / "big.log"));
  auto fits = Upload(cookie, "small.log", std::string(10 << 10, 'y'));
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);

  // What is on disk counts after a restart too.
  Stop();
  limits_.logQuota = 20 << 10;
  Start();
  const std::string again = Login("111111111", "secret").second;
  auto over = Upload(again, "more.log", "m");
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
}

TEST(LogQuota, ReservationsHoldRoomAndTheFolderIsCountedAgain) {
  const fs::path root = fs::temp_directory_path() / ("kr7314svc-quota-" + std::to_string(std::random_device()()));
  WriteFile(root / "1" / "old.log", std::string(5000, 'o'));  // two blocks
  kr7314svc::LogQuota quota(root, 32 << 10, 0s);              // counted again at every look
  EXPECT_EQ(quota.Remaining("1"), (32u << 10) - 8192);
  {
    auto first = quota.Reserve("1", 10000);   // three blocks
    auto second = quota.Reserve("1", 10000);  // three more: nothing left
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_FALSE(quota.Reserve("1", 10000));  // would overshoot together with the two
    EXPECT_EQ(quota.Remaining("2"), 32u << 10);
  }  // neither kept: their room is back
  EXPECT_EQ(quota.Remaining("1"), (32u << 10) - 8192);
  fs::remove(root / "1" / "old.log");  // the operator took the log away
  EXPECT_EQ(quota.Remaining("1"), 32u << 10);
  fs::remove_all(root);
}

}  // namespace

}  // namespace kr7314
