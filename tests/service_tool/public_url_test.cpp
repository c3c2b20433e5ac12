// The addresses the service gives out (a new client, a manual) start with its
// public base address, whatever Host a request names.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "PublicUrl.h"
#include "TestStore.h"
#include "UpdateService.h"
#include "release_support.h"
#include "TestFiles.h"

namespace kr7314 {

namespace {
namespace fs = std::filesystem;
using kr7314svc::UpdateService;

// Ask posts its bodies under this type, so that the service reads serial and pwd from them as form
// fields.
constexpr const char* kForm = "application/x-www-form-urlencoded";

using kr7314svc::testfiles::WriteFile;

// Fixture whose tests call Start themselves, because the public address differs from test to test
// and is set before the service binds. SetUp lays out the files that Start then publishes.
class PublicUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps runs that overlap on one machine out of each other's data.
    data_ = fs::temp_directory_path() / ("kr7314svc-url-" + std::to_string(std::random_device()()));
    WriteFile(data_ / "config.json", R"({"accounts": [{"serial": "111111111", "password": "secret"}]})");
    WriteFile(data_ / "built" / "kr7314", "new client");
    WriteFile(data_ / "built" / "en.pdf", "%PDF-1.4\n");
  }

  // Stop comes first so that Run returns and the join can end. The service object goes after that,
  // because the thread's lambda still uses it. The two checks cover a Start that gave up before
  // there was a service or a thread.
  void TearDown() override {
    if (service_) service_->Stop();
    if (thread_.joinable()) thread_.join();
    service_.reset();
    // Given an error code, remove_all reports a failure there instead of throwing, so a leftover
    // folder does not fail the test.
    std::error_code ec;
    fs::remove_all(data_, ec);
  }

  // Starts the service; with `publicUrl` set before it binds.
  void Start(const std::optional<std::string>& publicUrl) {
    std::string error;
    ASSERT_TRUE(kr7314svc::testing::ImportTestConfig(data_, error)) << error;
    // Published as version 400 while ClientAnswer reports 306, so there is a newer client to
    // announce and the answer holds an address.
    testsupport::PublishClient(data_, "windows", data_ / "built" / "kr7314", 400);
    testsupport::PublishManual(data_, data_ / "built" / "en.pdf", "111111111");
    service_ = UpdateService::Open(data_, error, {}, kr7314svc::testing::TestDatabaseUrl());
    ASSERT_TRUE(service_) << error;
    if (publicUrl) {
      ASSERT_TRUE(service_->SetPublicUrl(*publicUrl, error)) << error;
    }
    // Port 0 lets the system pick a free port; Bind returns the one it got, which Ask and the
    // expected addresses need.
    port_ = service_->Bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    // Run keeps its thread busy until Stop, so it gets one of its own while the test sends
    // requests from the main thread.
    thread_ = std::thread([this] { service_->Run(); });
  }

  // The answer's body, or "(no answer)".
  std::string Ask(const std::string& path, const std::string& body, const std::string& host) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10);
    httplib::Headers headers;
    // With an empty host no header is added here, and httplib fills in its own from the address it
    // connects to.
    if (!host.empty()) headers.emplace("Host", host);
    auto res = client.Post(path, headers, body, kForm);
    // A request that got no response converts to false; the fixed text then fails the comparison
    // instead of a null response being read.
    return res ? res->body : "(no answer)";
  }
  std::string ClientAnswer(const std::string& host) {
    return Ask("/script/update.php", "serial=111111111&pwd=secret&clientversion=306", host);
  }
  std::string ManualAnswer(const std::string& host) {
    return Ask("/script/manual.php", "serial=111111111&pwd=secret", host);
  }

  fs::path data_;
  std::unique_ptr<UpdateService> service_;
  std::thread thread_;
  int port_ = 0;
};

// The given address and the expected ones differ in two ways: the scheme HTTPS comes out as http,
// and the slash at the end is dropped so that joining it with /client/kr7314 gives a single slash.
// The host keeps its capitals, and port 8443 and the path /kr7314 stay.
TEST_F(PublicUrlTest, AnswersCarryTheConfiguredAddressWhateverHostIsSent) {
  Start("HTTPS://Updates.Example.com:8443/kr7314/");
  // No Host of our own (the client library's), another name, and hostile ones
  // that once went into the address.
  for (const std::string host : {"", "updates.example.com", "evil.example:80",
                                 "evil.example/x?y=1#z", "a b\"<c>"}) {
    SCOPED_TRACE(host);
    // http:// is what the client takes; it fetches the address over https,
    // the host and port being those of its service.
    EXPECT_EQ(ClientAnswer(host), "Client Update: http://Updates.Example.com:8443/kr7314/client/kr7314");
    EXPECT_EQ(ManualAnswer(host), "PDF AT: http://Updates.Example.com:8443/kr7314/manuals/en.pdf");
  }
}

TEST_F(PublicUrlTest, WithoutOneTheListeningAddressIsUsed) {
  Start(std::nullopt);
  // Built after Start, since port_ is 0 until Bind has returned.
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);
  for (const std::string host : {"", "evil.example"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(ClientAnswer(host), "Client Update: " + base + "/client/kr7314");
    EXPECT_EQ(ManualAnswer(host), "PDF AT: " + base + "/manuals/en.pdf");
  }
  // And the address given is one the service serves.
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(10);
  auto res = client.Get("/client/kr7314");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "new client");
}

// Table of inputs with the form they are kept in. Accepted ones get a lower-case scheme and lose
// the slashes at the end: a path /a/b%20c// becomes /a/b%20c. Ports 0 and 65536 lie just outside
// the valid range 1 to 65535.
TEST(PublicUrl, OnlyAPlainHttpOrHttpsBaseIsTaken) {
  const struct {
    std::string given;
    std::string taken;  // empty: refused
  } cases[] = {
      {"http://127.0.0.1:8314", "http://127.0.0.1:8314"},
      {"https://updates.example.com", "https://updates.example.com"},
      {"HTTPS://updates.example.com/", "https://updates.example.com"},
      {"https://updates.example.com/a/b%20c//", "https://updates.example.com/a/b%20c"},
      {"https://[2001:db8::1]:443/kr", "https://[2001:db8::1]:443/kr"},
      {"http://[::1]", "http://[::1]"},
      {"", ""},
      {"updates.example.com", ""},
      {"ftp://updates.example.com", ""},
      {"https://", ""},
      {"https:///path", ""},
      {"https://:8443", ""},
      {"https://user:pw@updates.example.com", ""},
      {"https://user@updates.example.com", ""},
      {"https://updates.example.com/?x=1", ""},
      {"https://updates.example.com/#top", ""},
      {"https://updates.example.com:0", ""},
      {"https://updates.example.com:65536", ""},
      {"https://updates.example.com:", ""},
      {"https://updates.example.com:84a3", ""},
      {"https://updates example.com", ""},
      {"https://updates.example.com/a b", ""},
      {"https://updates.example.com/%zz", ""},
      {"https://updates.example.com\r\nX: y", ""},
      {"https://[::1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const auto checked = kr7314svc::CheckPublicUrl(c.given);
    // A refused address has no url, so value_or turns it into the empty text that marks refusal in
    // the table.
    EXPECT_EQ(checked.url.value_or(""), c.taken);
    // Exactly one of the two is set: a url without an error, or an error without a url.
    EXPECT_EQ(checked.error.empty(), checked.url.has_value());
  }
}

TEST(PublicUrl, TheServiceRefusesABadOneWithTheReason) {
  const fs::path data = fs::temp_directory_path() / ("kr7314svc-badurl-" + std::to_string(std::random_device()()));
  WriteFile(data / "config.json", R"({"accounts": []})");
  std::string error;
  ASSERT_TRUE(kr7314svc::testing::ImportTestConfig(data, error)) << error;
  auto service = UpdateService::Open(data, error, {}, kr7314svc::testing::TestDatabaseUrl());
  ASSERT_TRUE(service) << error;
  // SetPublicUrl needs no bound port, so this test starts no thread and has nothing to stop.
  EXPECT_FALSE(service->SetPublicUrl("https://user:pw@updates.example.com", error));
  EXPECT_NE(error.find("user"), std::string::npos) << error;
  EXPECT_FALSE(service->SetPublicUrl("https://updates.example.com/?x", error));
  EXPECT_NE(error.find("query"), std::string::npos) << error;
  fs::remove_all(data);
}

}  // namespace

}  // namespace kr7314
