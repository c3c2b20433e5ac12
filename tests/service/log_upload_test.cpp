/*
 * Uploads the log folder of a card to a local HTTP server and checks what was sent, in which
 * order, and which logs were deleted afterwards. Walk runs the upload over the whole tree, and
 * Trace turns the recorded requests into short strings to compare. A folder below logs is
 * announced to /script/logsetdir.php before its files go to /script/logupload.php. A log is
 * deleted once the service has taken it, but after the first failed upload nothing more is deleted
 * in that walk, although the remaining logs are still sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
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

// Both scripts answer OK unless a test installs another handler, so a test that changes nothing
// sees its logs accepted and removed.
class LogUploadTest : public CardTest {
 protected:
  void SetUp() override {
    // The base class goes first; the handlers below are installed on its server.
    CardTest::SetUp();
    server.Post("/script/logsetdir.php", LocalHttpServer::Reply("OK"));
    server.Post("/script/logupload.php", LocalHttpServer::Reply("OK"));
  }
  // Walks the log tree over a fresh session; whether an upload failed.
  bool Walk() {
    CHttpSession session;
    LogUpload logs(session);
    // Logs are named relative to the working directory, so a walk that left it changed would
    // misdirect whatever runs next.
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
        // Holds the "name" field and then the file name of the file part, as in "up:a.log:a.log".
        // The two can differ for names that are not valid text; a missing part shows as "?".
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
  // The order in which a folder is listed is not fixed, so the uploads are sorted before they are
  // compared.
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
  // PathFromUtf8 keeps the name intact on Windows, where a narrow string would be read in the
  // system's code page.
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
  // Either subtree may be listed first, so both orders are accepted. Within 2010 the order is
  // fixed: its own w.log, then folder 05.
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
  // Announces 10 bytes but sends one, so the client sees an answer that never completes.
  auto stall = server.Stall("x", 10, 20ms);
  server.Post("/script/logupload.php", [failFirst, stall](const LocalHttpServer::Request& req, httplib::Response& res) {
    if ((*failFirst)++ == 0) return stall(req, res);  // the connection breaks: a failed transfer
    res.set_content("OK", "text/plain");
  });
  EXPECT_TRUE(Walk());
  EXPECT_EQ(Trace().size(), 3u);
  // All three stay, even the two accepted after the failure, whichever log happened to be sent
  // first.
  for (const char* name : {"one.log", "two.log", "three.log"}) EXPECT_TRUE(fs::exists(card / "logs" / name)) << name;
}

// The service answers the `failing`-th upload (1-based) with `status`, every
// other one with 200.
LocalHttpServer::Handler AnswerUpload(int failing, int status) {
  // The counter is shared because the handler may be copied; each copy must go on with the same
  // count.
  auto count = std::make_shared<int>(0);
  return [count, failing, status](const LocalHttpServer::Request&, httplib::Response& res) {
    res.status = ++*count == failing ? status : 200;
    // A 204 answer has no body by definition, so none is set for it.
    if (res.status != 204) res.set_content(res.status == 200 ? "OK" : "E Refused", "text/plain");
  };
}

TEST_F(LogUploadTest, OnlyATwoHundredAnswerLetsALogBeDeleted) {
  struct Case {
    int status;
    bool taken;
  };
  // 302 is a refusal like the 4xx and 5xx codes, while 201 and 204 count as taken like 200.
  for (const Case c : {Case{400, false}, Case{413, false}, Case{500, false}, Case{302, false}, Case{201, true},
                       Case{204, true}}) {
    SCOPED_TRACE(c.status);
    server.ClearRequests();
    // Written anew for each case, since the case before may have deleted some of them or all.
    for (const char* name : {"one.log", "two.log", "three.log"}) WriteFile(card / "logs" / name, name);
    server.Post("/script/logupload.php", AnswerUpload(2, c.status));
    EXPECT_EQ(Walk(), !c.taken);
    const auto trace = Trace();
    ASSERT_EQ(trace.size(), 3u) << "every log is still uploaded";
    // The first went up and was taken; from the second on nothing is deleted
    // unless the service took it too.
    const auto nameAt = [&](std::size_t i) { return trace[i].substr(trace[i].rfind(':') + 1); };
    EXPECT_FALSE(fs::exists(card / "logs" / nameAt(0)));
    for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(fs::exists(card / "logs" / nameAt(i)), !c.taken) << nameAt(i);
    // The folder can go only when it is empty, so it remains exactly when the refusal kept logs in
    // it.
    EXPECT_EQ(fs::exists(card / "logs"), !c.taken);
  }
}

TEST_F(LogUploadTest, AnAnnouncementsAnswerIsNotRead) {
  WriteFile(card / "logs/2010/x.log", "x");
  server.Post("/script/logsetdir.php", [](const LocalHttpServer::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("E Internal error", "text/plain");
  });
  EXPECT_FALSE(Walk());
  // The 500 neither stops the upload nor counts as a failure, so the log is still deleted.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"dir=2010", "up:x.log:x.log"}));
  EXPECT_FALSE(fs::exists(card / "logs"));
}

TEST_F(LogUploadTest, NamesThatAreNotTextGoUpFromTheirOwnBytes) {
  const std::string replaced = "\xEF\xBF\xBD";  // U+FFFD
#ifdef _WIN32
  // A lone surrogate is what a UTF-16 name holds that is not text; the part's
  // file name can only carry it as U+FFFD.
  const fs::path badFile = fs::path(std::wstring(L"bad") + wchar_t(0xD800) + L".log");
  const fs::path badFolder = fs::path(std::wstring(L"d") + wchar_t(0xD800));
  const std::string sentFileName = "bad" + replaced + ".log";
#else
  const std::string stray = "\xFF";
  const fs::path badFile = fs::path("bad" + stray + ".log");
  const fs::path badFolder = fs::path("d" + stray);
  // The raw byte travels unchanged in the file name here, while the "name" field and the announced
  // folder carry U+FFFD in its place.
  const std::string sentFileName = "bad" + stray + ".log";
#endif
  std::error_code made;
  fs::create_directories(card / "logs" / badFolder, made);
  // Some file systems refuse such names, so both are tried first; a refusal skips the test instead
  // of failing it.
  if (made || !std::ofstream(card / "logs" / badFile, std::ios::binary)) {
    GTEST_SKIP() << "this file system holds no such name";
  }
  WriteFile(card / "logs" / badFile, "bytes of the odd one");
  WriteFile(card / "logs" / badFolder / "x.log", "inside");
  WriteFile(card / "logs/good.log", "good");
  EXPECT_FALSE(Walk());
  auto trace = Trace();
  std::sort(trace.begin(), trace.end());
  EXPECT_EQ(trace, (std::vector<std::string>{"dir=d" + replaced, "up:bad" + replaced + ".log:" + sentFileName,
                                             "up:good.log:good.log", "up:x.log:x.log"}));
  std::string received;
  for (const auto& r : server.Requests()) {
    const auto* name = r.FindPart("name");
    if (name && name->content == "bad" + replaced + ".log") received = r.FindPart("file")->content;
  }
  // The contents arrive only if the file is opened by its real name; the name with U+FFFD in it
  // matches no file on the card.
  EXPECT_EQ(received, "bytes of the odd one");
  EXPECT_FALSE(fs::exists(card / "logs"));
}

TEST_F(LogUploadTest, LinksAreNeitherFollowedUploadedNorDeleted) {
  WriteFile(outside / "secret.txt", "not a log");
  fs::create_directories(outside / "dir");
  WriteFile(outside / "dir/inner.log", "not mine");
  WriteFile(card / "logs/real.log", "r");
  // One link leads to a file and one to a folder: the first must not be uploaded, the second
  // neither announced nor entered.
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
  // The links do not count as failures, so the real log beside them is still deleted.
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
  // A file that cannot be read gives the same -1 as a transfer that fails.
  EXPECT_EQ(logs.UploadLogFile(L"logs/missing.log"), -1);
  // The same session succeeded above and fails after this, so the address is looked up for each
  // upload and not kept from the first.
  SetEnvironment("KR7314_SERVICE_URL", "http://127.0.0.1:1");  // nothing listens there
  EXPECT_EQ(logs.UploadLogFile(L"logs/a.log"), -1);
  // A single file is neither deleted nor counted as a failure of the tree.
  EXPECT_TRUE(fs::exists(card / "logs/a.log"));
  EXPECT_FALSE(logs.Failed());
}

}  // namespace

}  // namespace kr7314
