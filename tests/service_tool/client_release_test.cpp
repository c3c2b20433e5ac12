// The reference service keeps one client release per platform and offers
// each only to the clients whose user agent names that platform; the agent
// without a platform is the Windows client's.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "ClientRelease.h"
#include "TestStore.h"
#include "UpdateService.h"
#include "release_support.h"
#include "TestFiles.h"

namespace kr7314 {

namespace {
namespace fs = std::filesystem;
using kr7314svc::UpdateService;

using kr7314svc::testfiles::WriteFile;

class ClientReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::temp_directory_path() / ("kr7314svc-clients-" + std::to_string(std::random_device()()));
    WriteFile(data_ / "built" / "kr7314.exe", "windows client");
    WriteFile(data_ / "built" / "kr7314", "linux client");
  }
  void TearDown() override {
    if (service_) service_->Stop();
    if (thread_.joinable()) thread_.join();
    service_.reset();
    std::error_code ec;
    fs::remove_all(data_, ec);
  }

  void Start() {
    WriteFile(data_ / "config.json", R"({"accounts": [{"serial": "111111111", "password": "secret"}]})");
    std::string error;
    ASSERT_TRUE(kr7314svc::testing::ImportTestConfig(data_, error)) << error;
    service_ = UpdateService::Open(data_, error, {}, kr7314svc::testing::TestDatabaseUrl());
    ASSERT_TRUE(service_) << error;
    port_ = service_->Bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { service_->Run(); });
  }

  // The update answer to a client of `version` sending `agent`.
  std::string Answer(const std::string& agent, int version) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10);
    const httplib::Headers headers{{"User-Agent", agent}};
    auto res = client.Post("/script/update.php", headers,
                           "serial=111111111&pwd=secret&clientversion=" + std::to_string(version),
                           "application/x-www-form-urlencoded");
    return res ? res->body : "(no answer)";
  }
  std::string Offer(const std::string& file) {
    return "Client Update: http://127.0.0.1:" + std::to_string(port_) + "/client/" + file;
  }
  std::string Get(const std::string& path) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10);
    auto res = client.Get(path);
    return !res ? "(no answer)" : res->status == 200 ? res->body : std::to_string(res->status);
  }

  fs::path data_;
  std::unique_ptr<UpdateService> service_;
  std::thread thread_;
  int port_ = 0;
};

constexpr const char* kWindows = "orv-updater/1.0";
constexpr const char* kLinux = "orv-updater/1.0 (Linux x86_64)";

TEST_F(ClientReleaseTest, EachPlatformIsOfferedOnlyItsOwnNewerClient) {
  Start();
  testsupport::PublishClient(data_, "windows", data_ / "built" / "kr7314.exe", 307);
  testsupport::PublishClient(data_, "linux-x86_64", data_ / "built" / "kr7314", 308);
  const struct {
    const char* agent;
    int version;
    std::string offered;  // empty: no client offered
  } cases[] = {
      {kWindows, 306, "kr7314.exe"},
      {kWindows, 307, ""},
      {kLinux, 307, "kr7314"},  // its own release is newer, though Windows' is not
      {kLinux, 308, ""},
      {"orv-updater/1.0 (Linux aarch64)", 306, ""},  // a platform with no release
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.agent) + " " + std::to_string(c.version));
    const std::string answer = Answer(c.agent, c.version);
    if (c.offered.empty()) {
      EXPECT_FALSE(answer.starts_with("Client Update: ")) << answer;
    } else {
      EXPECT_EQ(answer, Offer(c.offered));
    }
  }
  // Both releases are served by the plain GET their offers name.
  EXPECT_EQ(Get("/client/kr7314.exe"), "windows client");
  EXPECT_EQ(Get("/client/kr7314"), "linux client");
  EXPECT_EQ(Get("/client/kr7314.dll"), "404");
}

// A platform has one client release: publishing another replaces it for
// the next logins and the next downloads, under its own name or another.
TEST_F(ClientReleaseTest, APlatformsNextClientReplacesItsLast) {
  Start();
  testsupport::PublishClient(data_, "windows", data_ / "built" / "kr7314.exe", 307);
  EXPECT_EQ(Answer(kWindows, 306), Offer("kr7314.exe"));
  EXPECT_FALSE(Answer(kLinux, 306).starts_with("Client Update: ")) << "the Windows client is no Linux one";
  EXPECT_FALSE(Answer(kWindows, 307).starts_with("Client Update: "));

  WriteFile(data_ / "built" / "kr7314.exe", "windows client 309");
  testsupport::PublishClient(data_, "windows", data_ / "built" / "kr7314.exe", 309);
  EXPECT_EQ(Answer(kWindows, 307), Offer("kr7314.exe"));
  EXPECT_EQ(Get("/client/kr7314.exe"), "windows client 309");
  WriteFile(data_ / "built" / "kr7314-310.exe", "windows client 310");
  testsupport::PublishClient(data_, "windows", data_ / "built" / "kr7314-310.exe", 310);
  EXPECT_EQ(Answer(kWindows, 309), Offer("kr7314-310.exe"));
  EXPECT_EQ(Get("/client/kr7314-310.exe"), "windows client 310");
  EXPECT_EQ(Get("/client/kr7314.exe"), "404") << "only a platform's current client is served";
}

TEST(ClientRelease, PlatformOfTheUserAgent) {
  EXPECT_EQ(kr7314svc::PlatformOfUserAgent(kWindows), "windows");
  EXPECT_EQ(kr7314svc::PlatformOfUserAgent(kLinux), "linux-x86_64");
  EXPECT_EQ(kr7314svc::PlatformOfUserAgent(""), "windows");
}

}  // namespace

}  // namespace kr7314
