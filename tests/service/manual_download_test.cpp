#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "service/ManualDownload.h"
#include "tests/support/CardFixture.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ManualName, TakenFromTheEndOfTheAnswer) {
  struct Case {
    const char* answer;
    const wchar_t* name;
  };
  const Case cases[] = {
      {"PDF AT: http://host/doc/manual_en.pdf", L"manual_en.pdf"},
      {"PDF AT: http://host/doc/a/", L"doc/a/"},  // a '/' among the last three bytes is not the separator
      {"PDF AT: http://host/x/abc", L"abc"},
      {"PDF AT: http://host/x/ab", L"x/ab"},
      {"PDF AT: http://host/\xE6\x97\xA5\xE6\x9C\xAC.pdf", L"日本.pdf"},
      {"abc", L"abc"},
      {"PDF AT: http:xyz", L"PDF AT: http:xyz"},  // no separator at all
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultManualName(c.answer), c.name) << c.answer;
}

class ManualDownloadTest : public CardTest {
 public:
  void SetUp() override {
    CardTest::SetUp();
    pdf = "%PDF-1.4 manual " + std::string(3000, 'p');
    server.Get("/doc/manual_en.pdf", LocalHttpServer::Reply(pdf, "application/pdf"));
    server.Post("/script/manual.php", LocalHttpServer::Reply("PDF AT: " + server.Url("/doc/manual_en.pdf")));
    // The viewer: a script that records what it was asked to open.
    viewerLog = outside / "opened.txt";
    const fs::path viewer = outside / "viewer.sh";
    WriteFile(viewer, "#!/bin/sh\nprintf '%s' \"$1\" > '" + viewerLog.string() + "'\n");
    fs::permissions(viewer, fs::perms::owner_all);
    ::setenv("KR7314_OPEN_COMMAND", viewer.c_str(), 1);
  }
  bool Run() {
    auto job = Job();
    bool saved = false;
    EXPECT_EQ(RunManualDownload(job, &saved), 0);
    return saved;
  }
  std::string Opened() {
    for (int i = 0; i < 200 && !fs::exists(viewerLog); ++i) std::this_thread::sleep_for(10ms);
    return ReadFile(viewerLog);
  }
  std::string pdf;
  fs::path viewerLog;
};

TEST_F(ManualDownloadTest, SavesByteForByteAndOpensIt) {
  const fs::path target = outside / "chosen name";  // typed without extension: used as typed
  host.AnswerSave(target.wstring());
  EXPECT_TRUE(Run());
  EXPECT_EQ(ReadFile(target), pdf);
  EXPECT_FALSE(fs::exists(outside / "chosen name.pdf"));
  EXPECT_EQ(Opened(), target.string());
  const auto requests = host.SaveRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].initialName, L"manual_en.pdf");
  EXPECT_EQ(requests[0].filterDescription, L"PDF Document (*.pdf)");
  EXPECT_EQ(requests[0].filterPattern, L"*.pdf");
  EXPECT_EQ(requests[0].defaultExtension, L"");
  EXPECT_TRUE(requests[0].overwritePrompt);
  EXPECT_TRUE(requests[0].hideReadOnly);
  EXPECT_TRUE(Messages().empty());
  // The request carries the credentials only.
  const auto bodies = BodiesTo("/script/manual.php");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], "serial=123456789&pwd=secret");
  const auto snapshots = window->Snapshots();
  ASSERT_FALSE(snapshots.empty());
  EXPECT_EQ(snapshots.back().count, 0);
  EXPECT_EQ(snapshots.back().total, 0);
  EXPECT_EQ(snapshots.back().text, L"Downloading user manual...");
}

TEST_F(ManualDownloadTest, CancelWritesNothingOpensNothingAndShowsZero) {
  host.AnswerSave(std::nullopt);
  EXPECT_FALSE(Run());
  EXPECT_TRUE(Messages().empty());
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(viewerLog));
  EXPECT_TRUE(fs::is_empty(card));
  ASSERT_FALSE(window->Snapshots().empty());
  EXPECT_EQ(window->Snapshots().back().count, 0);
  EXPECT_EQ(window->Snapshots().back().total, 0);
}

TEST_F(ManualDownloadTest, FileThatCannotBeCreatedGives66) {
  host.AnswerSave((outside / "missing-folder" / "m.pdf").wstring());
  EXPECT_FALSE(Run());
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"File cannot be saved"});
  EXPECT_FALSE(fs::exists(viewerLog));
}

TEST_F(ManualDownloadTest, BadAnswersAndFailuresDownloadNothing) {
  struct Case {
    std::string answer;
    const wchar_t* message;
  };
  const Case cases[] = {
      {"P", L"Invalid Response from server"},
      {"PDF AT: https://127.0.0.1/doc/manual_en.pdf", L"Invalid Response from server"},
      {"pdf at: http://127.0.0.1/doc/manual_en.pdf", L"Invalid Response from server"},
      {"PDF AT: http:/", L"Invalid Response from server"},
      {"PDF AT: http://127.0.0.1:1/doc/manual_en.pdf", L"Error downloading data"},
  };
  for (const auto& c : cases) {
    server.Post("/script/manual.php", LocalHttpServer::Reply(c.answer));
    EXPECT_FALSE(Run());
    EXPECT_EQ(Messages().back(), c.message) << c.answer;
    EXPECT_EQ(host.MessageBoxes().back().icon, MbIcon::Warning);
  }
  EXPECT_TRUE(host.SaveRequests().empty());
  for (const auto& r : server.Requests()) EXPECT_NE(r.method, "GET");

  ::setenv("KR7314_SERVICE_URL", "http://127.0.0.1:1", 1);
  EXPECT_FALSE(Run());
  EXPECT_EQ(Messages().back(), L"Cannot connect to server");
  auto job = Job(false, L"", L"pw");
  RunManualDownload(job);
  EXPECT_EQ(Messages().back(), L"Need User ID and Password");
}

TEST_F(ManualDownloadTest, ProgressIsInKiB) {
  // What the counters hold when the save dialog comes up: the download's last
  // figures (the receiver may read them only after the run reset them to 0/0).
  struct RecordingHost : TestHost {
    std::optional<std::wstring> FileSaveDialog(const FileSaveRequest& request) override {
      count = g_progress.count.load();
      total = g_progress.total.load();
      return TestHost::FileSaveDialog(request);
    }
    int count = -1, total = -1;
  } recording;
  ProgressReceiver receiver(recording);
  pdf = std::string(300 * 1024 + 1023, 'k');
  server.Get("/doc/manual_en.pdf", LocalHttpServer::Reply(pdf, "application/pdf"));
  auto job = Job();
  job.window = &receiver;
  RunManualDownload(job);
  EXPECT_EQ(recording.count, 300);
  EXPECT_EQ(recording.total, 300);
  EXPECT_TRUE(receiver.Count(WM_WORKER_PROGRESS) >= 3u);  // hand-overs and the transfer's own posts
}

}  // namespace
