// File answers handed to nginx: the X-Accel-Redirect target, the marked
// copy it names (the whole answer, byte for byte), a manual's copy, and the
// prefixes taken.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "AccelRedirect.h"
#include "DemoData.h"
#include "Digest.h"
#include "UpdateService.h"
#include "release_support.h"
#include "TestFiles.h"

namespace kr7314 {
namespace {
namespace fs = std::filesystem;

using kr7314svc::testfiles::ReadFile;

// Runs a real service over demo data on a loopback port and checks how it hands file answers to a
// front server. A login yields a session cookie and a list; a request for a listed file must then
// return only an X-Accel-Redirect header, and the test reads the named copy from the accel folder
// itself, since no nginx takes part. Manuals go the same way without a session. The prefix check
// is tested alone, without a service.
class AccelRedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kr7314-accel-" + std::to_string(std::random_device()()));
    data_ = root_ / "data";
    std::string error;
    const std::string database = kr7314svc::testing::TestDatabaseUrl();
    // The database may be shared between tests, so it is emptied before the demo data goes in.
    ASSERT_TRUE(kr7314svc::testing::EmptyTestDatabase(database, error)) << error;
    ASSERT_TRUE(kr7314svc::CreateDemoData(data_, "pw", error, database)) << error;
    service_ = kr7314svc::UpdateService::Open(data_, error, {}, database);
    ASSERT_TRUE(service_) << error;
    ASSERT_TRUE(service_->SetAccessLog(root_ / "access.log", error)) << error;
    ASSERT_TRUE(service_->SetAccelRedirect("/kr7314-accel/", error)) << error;
    // Port 0 lets the system pick a free port, so runs side by side do not clash.
    port_ = service_->Bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { service_->Run(); });
  }
  void TearDown() override {
    // Run occupies the thread until Stop, so the join must come second. Both checks matter because
    // TearDown also runs when an assertion ended SetUp early.
    if (service_) service_->Stop();
    if (thread_.joinable()) thread_.join();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  httplib::Result Post(const std::string& path, const std::string& body, httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10);
    return client.Post(path, headers, body, "application/x-www-form-urlencoded");
  }

  fs::path root_, data_;
  std::unique_ptr<kr7314svc::UpdateService> service_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(AccelRedirectTest, FileAnswerNamesItsMarkedCopyAndSendsNoBody) {
  auto login = Post("/script/update.php", std::string("serial=") + kr7314svc::kDemoSerial + "&pwd=pw&clientversion=306");
  ASSERT_TRUE(login);
  ASSERT_EQ(login->body.substr(0, 1), "L");
  const std::string setCookie = login->get_header_value("Set-Cookie");
  // Only the name=value part goes back; the attributes after the first semicolon are not part of a
  // Cookie header.
  const httplib::Headers cookie = {{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
  // The first entry is ORV.bin (entries are sorted); its MD5 is at 268.
  const std::string md5 = login->body.substr(4 + 268, 16);
  // The list holds the digest as 16 raw bytes; the copy is named by their 32 hex digits.
  const std::string hex = kr7314svc::ToHex(reinterpret_cast<const std::uint8_t*>(md5.data()), md5.size());
  const fs::path copy = data_ / "accel" / hex;

  for (int round = 0; round < 2; ++round) {  // made once, then taken as it is
    auto res = Post("/script/get.php", "f=0", cookie);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("X-Accel-Redirect"), "/kr7314-accel/" + hex);
    EXPECT_TRUE(res->body.empty());
    const std::string whole = ReadFile(copy);
    ASSERT_GE(whole.size(), 2u);
    EXPECT_EQ(whole.substr(0, 2), "BF") << "the copy is not the whole answer";
    // The name is the digest of the file alone, so the two mark bytes are skipped before hashing.
    const auto digest = kr7314svc::Md5OfBytes(whole.substr(2));
    EXPECT_EQ(kr7314svc::ToHex(digest.data(), digest.size()), hex) << "the copy is not the listed file";
    // The front server may run under another account and must still be able to read the copy.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::others_read, fs::perms::others_read);
  }

  // An object spoiled on disk is not copied under the list's digest: the
  // service answers by itself with what is there now.
  fs::path object;
  // The object is found by its contents, so the test does not depend on how objects are named.
  for (const auto& entry : fs::recursive_directory_iterator(data_ / "objects")) {
    if (!entry.is_regular_file()) continue;
    const auto digest = kr7314svc::Md5OfBytes(ReadFile(entry.path()));
    if (kr7314svc::ToHex(digest.data(), digest.size()) == hex) object = entry.path();
  }
  ASSERT_FALSE(object.empty()) << "no object holds the listed file";
  // Without write permission the stream below would fail silently and leave the object unspoiled.
  fs::permissions(object, fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(object, std::ios::binary | std::ios::trunc) << "changed";
  // A copy already there would be taken again, as the second round showed, and the change would go
  // unseen.
  fs::remove(copy);
  auto changed = Post("/script/get.php", "f=0", cookie);
  ASSERT_TRUE(changed);
  EXPECT_FALSE(changed->has_header("X-Accel-Redirect"));
  EXPECT_EQ(changed->body, "BFchanged");
  EXPECT_FALSE(fs::exists(copy));
  for (const auto& entry : fs::directory_iterator(data_ / "accel"))
    EXPECT_NE(entry.path().filename().string().substr(0, 6), ".part-") << "temporary file left";
}

TEST_F(AccelRedirectTest, AManualIsHandedOverAsItIsAndFollowsANewEdition) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(10);
  const fs::path manual = root_ / "manual_en.pdf";
  for (const std::string& contents : {std::string("%PDF-1.4 an edition"), std::string("%PDF-1.4 a new edition, longer")}) {
    // The temporary stream closes at the end of this statement, so the whole edition is on disk
    // before it is published.
    std::ofstream(manual, std::ios::binary | std::ios::trunc) << contents;
    {
      kr7314::testsupport::TestReleases releases(data_);
      ASSERT_TRUE(releases.rows);
      std::string error;
      ASSERT_TRUE(kr7314svc::PublishManual(manual, kr7314svc::kDemoSerial, releases.objects, *releases.rows, error))
          << error;
    }
    auto res = client.Get("/manuals/manual_en.pdf");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(res->body.empty());
    const auto md5 = kr7314svc::Md5OfBytes(contents);
    // A manual carries no mark, so its copy is the bare bytes and has a name of its own form: the
    // digest and ".file".
    const std::string name = kr7314svc::ToHex(md5.data(), md5.size()) + ".file";
    EXPECT_EQ(res->get_header_value("X-Accel-Redirect"), "/kr7314-accel/" + name);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/pdf");
    EXPECT_TRUE(ReadFile(data_ / "accel" / name) == contents) << "the copy is not the manual as it is";
  }
}

TEST(AccelPrefix, OnlyAPlainPathIsTaken) {
  const struct {
    const char* prefix;
    bool taken;
  } cases[] = {{"/kr7314-accel/", true}, {"/a/b_c.d/", true}, {"/", false},       {"kr7314/", false},
               {"/kr7314", false},       {"/a//b/", false},   {"/a/../b/", false}, {"/a b/", false},
               {"/a\r\nX: y/", false},   {"/a?x/", false},    {"", false}};
  // A taken prefix starts and ends with a slash and has plain, non-empty segments between. A line
  // break let through would end the header and start another.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(kr7314svc::CheckAccelPrefix(c.prefix, error).has_value(), c.taken) << c.prefix;
  }
}

}  // namespace
}  // namespace kr7314
