// The access log: a table of requests against the service in-process, each
// with the line it must give, and the escaping of what a request can put
// into a line.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AccessLog.h"
#include "DemoData.h"
#include "UpdateService.h"

namespace kr7314 {
namespace {

// "YYYY-MM-DDTHH:MM:SS.mmmZ" (std::regex trips a false warning of the
// sanitizer build's compiler).
bool IsUtcMilliseconds(const std::string& text) {
  const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}
namespace fs = std::filesystem;
using nlohmann::json;
using kr7314svc::JsonString;

constexpr const char* kPassword = "pw&x=1";
constexpr const char* kForm = "application/x-www-form-urlencoded";

class AccessLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kr7314-access-" + std::to_string(std::random_device()()));
    std::string error;
    ASSERT_TRUE(kr7314svc::CreateDemoData(root_ / "data", kPassword, error)) << error;
    service_ = kr7314svc::UpdateService::Open(root_ / "data", error);
    ASSERT_TRUE(service_) << error;
    ASSERT_TRUE(service_->SetAccessLog(root_ / "access.log", error)) << error;
    port_ = service_->Bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { service_->Run(); });
  }

  void TearDown() override {
    StopService();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void StopService() {
    if (service_) service_->Stop();
    if (thread_.joinable()) thread_.join();
    service_.reset();
  }

  httplib::Result Send(const std::string& method, const std::string& path, const std::string& body,
                       httplib::Headers headers) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10);
    if (method == "GET") return client.Get(path, headers);
    return client.Post(path, headers, body, kForm);
  }

  // A line is written after its answer: waits (at most 5 s) until there are
  // `count`, so that the lines come in the order of the requests.
  void WaitForLines(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Lines().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  std::vector<std::string> Lines() {
    std::ifstream in(root_ / "access.log", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path root_;
  std::unique_ptr<kr7314svc::UpdateService> service_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(AccessLogTest, EachRequestGivesOneLineWithItsFieldsAndNoSecret) {
  const std::string login = std::string("serial=") + kr7314svc::kDemoSerial + "&pwd=" + kPassword + "&clientversion=306";
  auto first = Send("POST", "/script/update.php", login, {{"User-Agent", "orv-updater/1.0"}});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->body.substr(0, 1), "L");
  const std::string setCookie = first->get_header_value("Set-Cookie");
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));
  const std::string cookieValue = cookie.substr(cookie.find('=') + 1);
  ASSERT_FALSE(cookieValue.empty());
  const std::size_t listBytes = first->body.size();
  WaitForLines(1);

  const std::string longSerial(1000, '7');
  const std::string linux = "orv-updater/1.0 (Linux x86_64)";
  struct Case {
    std::string method, path, body;
    httplib::Headers headers;
    json expected;  // the line without time, address, ms and the byte counts
  };
  const std::vector<Case> cases = {
      {"POST", "/script/update.php", std::string("serial=") + kr7314svc::kDemoSerial + "&pwd=wrong&clientversion=306",
       {{"User-Agent", linux}},
       {{"request", "POST /script/update.php"}, {"status", 200}, {"verdict", "incorrect"},
        {"serial", kr7314svc::kDemoSerial}, {"client_version", "306"}, {"platform", "linux-x86_64"}}},
      {"POST", "/script/update.php",
       std::string("serial=") + kr7314svc::kDemoSerialUnregistered + "&pwd=" + kPassword + "&clientversion=306",
       {{"User-Agent", "orv-updater/1.0"}},
       {{"request", "POST /script/update.php"}, {"status", 200}, {"verdict", "registration-required"},
        {"serial", kr7314svc::kDemoSerialUnregistered}, {"client_version", "306"}, {"platform", "windows"}}},
      {"POST", "/script/update.php",
       std::string("serial=") + kr7314svc::kDemoSerialPending + "&pwd=" + kPassword + "&notify=1&clientversion=306",
       {},
       {{"request", "POST /script/update.php"}, {"status", 200}, {"verdict", "not-confirmed"},
        {"serial", kr7314svc::kDemoSerialPending}, {"client_version", "306"}}},
      // The session names the unit; a range of a file answer.
      {"POST", "/script/get.php", "f=0", {{"Cookie", cookie}, {"Range", "bytes=0-9"}},
       {{"request", "POST /script/get.php"}, {"status", 206}, {"verdict", "file"},
        {"serial", kr7314svc::kDemoSerial}, {"range", "bytes 0-9/196610"}}},  // ORV.bin and the mark
      {"POST", "/script/logsetdir.php", "dir=2027", {{"Cookie", cookie}},
       {{"request", "POST /script/logsetdir.php"}, {"status", 200}, {"verdict", "ok"},
        {"serial", kr7314svc::kDemoSerial}}},
      {"POST", "/script/get.php", "f=-1", {{"Cookie", cookie}},
       {{"request", "POST /script/get.php"}, {"status", 200}, {"verdict", "closed"},
        {"serial", kr7314svc::kDemoSerial}}},
      {"POST", "/script/manual.php", std::string("serial=") + kr7314svc::kDemoSerial + "&pwd=" + kPassword,
       {{"X-Forwarded-For", "203.0.113.9"}},
       {{"forwarded_for", "203.0.113.9"}, {"request", "POST /script/manual.php"}, {"status", 200},
        {"verdict", "manual"}, {"serial", kr7314svc::kDemoSerial}}},
      {"GET", "/manuals/manual_en.pdf", "", {{"User-Agent", linux}},
       {{"request", "GET /manuals/manual_en.pdf"}, {"status", 200}, {"verdict", "file"},
        {"platform", "linux-x86_64"}}},
      // A forged line in the path stays inside its field (refused for want
      // of a session before anything is routed).
      {"POST", "/script/x%0A{\"time\":\"forged\"}%1B[2J", "", {},
       {{"request", "POST /script/x\n{\"time\":\"forged\"}\x1b[2J"}, {"status", 403}, {"verdict", "error"}}},
      // What a request names is cut to a bound; a serial without an account
      // is still told.
      {"POST", "/script/update.php", "serial=" + longSerial + "&pwd=x", {},
       {{"request", "POST /script/update.php"}, {"status", 200}, {"verdict", "incorrect"},
        {"serial", longSerial.substr(0, 64)}}},
      // Without a session the body is not even read.
      {"POST", "/script/get.php", "f=0", {},
       {{"request", "POST /script/get.php"}, {"status", 403}, {"verdict", "error"}, {"bytes_in", 0}}},
  };
  std::vector<std::size_t> answerSizes;
  for (const Case& c : cases) {
    auto res = Send(c.method, c.path, c.body, c.headers);
    ASSERT_TRUE(res) << c.path;
    answerSizes.push_back(res->body.size());
    WaitForLines(answerSizes.size() + 1);
  }
  StopService();  // every answer written and logged

  const auto lines = Lines();
  ASSERT_EQ(lines.size(), cases.size() + 1);  // the first login's, then one a case
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    EXPECT_EQ(line.find(cookieValue), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  }
  const json login0 = json::parse(lines[0]);
  EXPECT_EQ(login0.value("verdict", ""), "list");
  EXPECT_EQ(login0.value("bytes_out", 0u), listBytes);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    json got = json::parse(lines[i + 1]);
    EXPECT_TRUE(IsUtcMilliseconds(got.value("time", ""))) << lines[i + 1];
    EXPECT_EQ(got.value("address", ""), "127.0.0.1");
    EXPECT_TRUE(got.contains("ms") && got["ms"].is_number_unsigned()) << lines[i + 1];
    got.erase("time");
    got.erase("address");
    got.erase("ms");
    // The bytes both ways are what went over the connection.
    json expected = cases[i].expected;
    if (!expected.contains("bytes_in")) expected["bytes_in"] = cases[i].body.size();
    expected["bytes_out"] = answerSizes[i];
    EXPECT_EQ(got, expected) << cases[i].path;
  }
}

TEST(AccessLogFormat, EscapesWhatCouldEndALineOrForgeAField) {
  const struct {
    std::string text;
    std::size_t max;
    std::string json;
  } cases[] = {
      {"plain /script/get.php", 100, "\"plain /script/get.php\""},
      {"a\"b\\c", 100, R"("a\"b\\c")"},
      {"l1\nl2\r\t\x01\x7f", 100, R"("l1\u000al2\u000d\u0009\u0001\u007f")"},
      {"\xE3\x83\xA1", 100, "\"\xE3\x83\xA1\""},             // UTF-8 as it is
      {"\xC2\x85\xC2\x9B" "x\xC2\xA0", 100, "\"\\u0085\\u009bx\xC2\xA0\""},  // C1 controls escaped
      {"\xFF", 100, R"("\u00ff")"},
      {"\xE3\x83", 100, R"("\u00e3\u0083")"},                 // sequence cut short
      {"\xC0\xAF", 100, R"("\u00c0\u00af")"},                 // overlong '/'
      {"\xED\xA0\x80", 100, R"("\u00ed\u00a0\u0080")"},       // a surrogate
      {"\xF4\x90\x80\x80", 100, R"("\u00f4\u0090\u0080\u0080")"},  // beyond U+10FFFF
      {"abcdef", 3, "\"abc\""},
      {"ab\xE3\x83\xA1", 4, R"("ab\u00e3\u0083")"},           // cut inside a character
  };
  for (const auto& c : cases) {
    const std::string got = JsonString(c.text, c.max);
    EXPECT_EQ(got, c.json);
    EXPECT_FALSE(json::parse(got, nullptr, false).is_discarded()) << got;
  }
}

TEST(AccessLogFormat, TimeIsUtcWithMilliseconds) {
  using namespace std::chrono;
  const auto at = sys_days{year{2027} / 1 / 5} + hours{2} + minutes{3} + seconds{4} + milliseconds{56};
  EXPECT_EQ(kr7314svc::Iso8601Utc(at), "2027-01-05T02:03:04.056Z");
  EXPECT_EQ(kr7314svc::Iso8601Utc(sys_days{year{2000} / 2 / 29}), "2000-02-29T00:00:00.000Z");
}

}  // namespace
}  // namespace kr7314
