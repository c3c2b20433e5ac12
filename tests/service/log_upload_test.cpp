#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "base/Text.h"
#include "net/HttpSession.h"
#include "service/LogUpload.h"
#include "tests/support/CardFixture.h"
#include "tests/support/Environment.h"

namespace kr7314 {

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class LogUploadTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    server.Post("/script/logsetdir.php", LocalHttpServer::Reply("OK"));
    server.Post("/script/logupload.php", LocalHttpServer::Reply("OK"));
  }
  // Walks the log tree over a fresh session; whether an upload failed.
  bool Walk() {
    CHttpSession session;
    LogUpload logs(session);
    const auto before = fs::current_path();
    logs.UploadLogTree(kLogFolder, L"*.*");
    EXPECT_EQ(fs::current_path(), before);
    return logs.Failed();
  }
  // "dir=VALUE" for announcements, "up:NAME" for uploads, in order.
  std::vector<std::string> Trace() const {
    std::vector<std::string> trace;
    for (const auto& r : server.Requests()) {
      if (r.path == "/script/logsetdir.php") trace.push_back(r.body);
      if (r.path == "/script/logupload.php") {
        const auto* file = r.FindPart("file");
        const auto* name = r.FindPart("name");
        trace.push_back("up:" + (name ? name->content : "?") + ":" + (file ? file->filename : "?"));
      }
    }
    return trace;
  }
};

TEST_F(LogUploadTest, NoLogFolderSendsNothing) {
  EXPECT_FALSE(Walk());
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(LogUploadTest, EmptyLogFolderIsRemovedWithoutRequests) {
  fs::create_directory(card / "logs");
  Walk();
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_FALSE(fs::exists(card / "logs"));
}

TEST_F(LogUploadTest, TopLevelFilesGoUpWithoutAnnouncement) {
  WriteFile(card / "logs/a.log", "aaa");
  WriteFile(card / "logs/b.log", "bbbb");
  EXPECT_FALSE(Walk());
  auto trace = Trace();
  std::sort(trace.begin(), trace.end());
  EXPECT_EQ(trace, (std::vector<std::string>{"up:a.log:a.log", "up:b.log:b.log"}));
  for (const auto& r : server.Requests()) {
    const auto* file = r.FindPart("file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->content, file->filename == "a.log" ? "aaa" : "bbbb");
  }
  EXPECT_FALSE(fs::exists(card / "logs"));
}

TEST_F(LogUploadTest, NestedFoldersAreAnnouncedOnEntryBelowTheLogFolder) {
  WriteFile(card / "logs/2010/05/x.log", "x");
  WriteFile(card / "logs/2010/w.log", "w");
  WriteFile(card / text::PathFromUtf8("logs/日本/y.log"), "y");
  WriteFile(card / "logs/top.log", "t");
  Walk();
  const auto trace = Trace();
  // A folder's files go up right after its announcement, before its
  // subfolders; the subtrees come in listing order.
  const std::vector<std::string> first{"dir=2010", "up:w.log:w.log", "dir=2010/05", "up:x.log:x.log"};
  const std::vector<std::string> second{"dir=\xE6\x97\xA5\xE6\x9C\xAC", "up:y.log:y.log"};
  std::vector<std::string> expected{"up:top.log:top.log"};
  expected.insert(expected.end(), first.begin(), first.end());
  expected.insert(expected.end(), second.begin(), second.end());
  std::vector<std::string> swapped{"up:top.log:top.log"};
  swapped.insert(swapped.end(), second.begin(), second.end());
  swapped.insert(swapped.end(), first.begin(), first.end());
  EXPECT_TRUE(trace == expected || trace == swapped) << ::testing::PrintToString(trace);
  EXPECT_FALSE(fs::exists(card / "logs"));
}

TEST_F(LogUploadTest, FailedUploadStopsDeletionsButNotLaterUploads) {
  WriteFile(card / "logs/one.log", "1");
  WriteFile(card / "logs/two.log", "2");
  WriteFile(card / "logs/three.log", "3");
  auto failFirst = std::make_shared<int>(0);
  auto stall = server.Stall("x", 10, 20ms);
  server.Post("/script/logupload.php", [failFirst, stall](const LocalHttpServer::Request& req, httplib::Response& res) {
    if ((*failFirst)++ == 0) return stall(req, res);  // the connection breaks: a failed transfer
    res.set_content("OK", "text/plain");
  });
  EXPECT_TRUE(Walk());
  EXPECT_EQ(Trace().size(), 3u);
  for (const char* name : {"one.log", "two.log", "three.log"}) EXPECT_TRUE(fs::exists(card / "logs" / name)) << name;
}

TEST_F(LogUploadTest, LinksAreNeitherFollowedUploadedNorDeleted) {
  WriteFile(outside / "secret.txt", "not a log");
  fs::create_directories(outside / "dir");
  WriteFile(outside / "dir/inner.log", "not mine");
  WriteFile(card / "logs/real.log", "r");
  for (const auto& [target, link] : {std::pair{outside / "secret.txt", card / "logs/link.log"},
                                     std::pair{outside / "dir", card / "logs/linkdir"}}) {
    if (const std::string refused = MakeSymlink(target, link); !refused.empty())
      GTEST_SKIP() << "this system makes no symbolic links: " << refused;
  }
  Walk();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"up:real.log:real.log"}));
  EXPECT_TRUE(fs::exists(outside / "secret.txt"));
  EXPECT_TRUE(fs::exists(outside / "dir/inner.log"));
  EXPECT_TRUE(fs::is_symlink(card / "logs/link.log"));
  EXPECT_FALSE(fs::exists(card / "logs/real.log"));
  // The links keep the folder from being removed.
  EXPECT_TRUE(fs::exists(card / "logs"));
}

TEST_F(LogUploadTest, OneFileUploadsOnlyWhenTheTransferCompletes) {
  WriteFile(card / "logs/a.log", "a");
  CHttpSession session;
  LogUpload logs(session);
  EXPECT_EQ(logs.UploadLogFile(L"logs/a.log"), 0);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"up:a.log:a.log"}));
  EXPECT_EQ(logs.UploadLogFile(L"logs/missing.log"), -1);
  SetEnvironment("KR7314_SERVICE_URL", "http://127.0.0.1:1");  // nothing listens there
  EXPECT_EQ(logs.UploadLogFile(L"logs/a.log"), -1);
  // A single file is neither deleted nor counted as a failure of the tree.
  EXPECT_TRUE(fs::exists(card / "logs/a.log"));
  EXPECT_FALSE(logs.Failed());
}

}  // namespace

}  // namespace kr7314
