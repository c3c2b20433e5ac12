#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "base/Text.h"
#include "service/ServiceProtocol.h"
#include "service/ManualDownload.h"
#include "tests/support/ArgumentRecorder.h"
#include "tests/support/CardFixture.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/Environment.h"

namespace kr7314 {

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

TEST(ManualName, OfferedAsAPlainFileName) {
  struct Case {
    std::wstring name;
    const wchar_t* offered;
  };
  const Case cases[] = {
      {L"-x.pdf", L"x.pdf"},  // an option to the viewer
      {L"../x.pdf", L"x.pdf"},
      {L"..\\x.pdf", L"x.pdf"},
      {L"C:x.pdf", L"x.pdf"},  // drive-relative on Windows
      {L"x.pdf:stream", L"stream"},
      {L"--.-.hidden.pdf", L"hidden.pdf"},
      {L"a\x1b[2J\x9b\x7f\tb.pdf", L"a[2Jb.pdf"},
      {L"/\x1b-x.pdf", L"x.pdf"},  // controls go first, then what they hid
      {L"manual-v1.2.pdf", L"manual-v1.2.pdf"},
      {L"日本.pdf", L"日本.pdf"},
      {L"doc/a/", L"manual.pdf"},
      {L"..", L"manual.pdf"},
      {L"-", L"manual.pdf"},
      {L"", L"manual.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(PlainFileName(c.name), c.offered) << text::ToUtf8(c.name);
}

class ManualDownloadTest : public CardTest {
 public:
  void SetUp() override {
    CardTest::SetUp();
    pdf = "%PDF-1.4 manual " + std::string(3000, 'p');
    server.Get("/doc/manual_en.pdf", LocalHttpServer::Reply(pdf, "application/pdf"));
    server.Post("/script/manual.php", LocalHttpServer::Reply("PDF AT: " + server.Url("/doc/manual_en.pdf")));
    // The viewer: a program that records what it was asked to open.
    const fs::path viewer = outside / KR7314_RECORDER_NAME;
    InstallArgumentRecorder(viewer);
    viewerLog = RecordedArgumentsFile(viewer);
    SetEnvironment("KR7314_OPEN_COMMAND", viewer.string());
  }
  bool Run(WorkerJob job) {
    const auto run = NewRun(std::move(job));
    return RunManualDownload(*run).saved;
  }
  bool Run() { return Run(Job()); }
  std::string Opened() {
    for (int i = 0; i < 500 && !fs::exists(viewerLog); ++i) std::this_thread::sleep_for(10ms);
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
  EXPECT_EQ(Opened(), text::PathToUtf8(target) + "\n");  // the path as its one argument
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
  const auto snapshots = observer.Snapshots();
  ASSERT_FALSE(snapshots.empty());
  EXPECT_EQ(snapshots.back().count, 0);
  EXPECT_EQ(snapshots.back().total, 0);
  EXPECT_EQ(snapshots.back().text, L"Downloading user manual...");
}

// A user who accepts the offered name in a folder: the name cannot lead out of
// that folder nor reach the viewer as an option, and the viewer gets an
// absolute path though the folder was chosen relative to the working folder.
TEST_F(ManualDownloadTest, HostileNamesAreSavedAsPlainNamesInTheChosenFolder) {
  struct FolderHost : TestHost {
    std::optional<std::wstring> FileSaveDialog(const FileSaveRequest& request) override {
      TestHost::FileSaveDialog(request);
      return (folder / text::PathFromWide(request.initialName)).wstring();
    }
    fs::path folder;
  } folderHost;
  folderHost.folder = fs::path("..") / outside.filename() / "chosen";
  fs::create_directories(outside / "chosen");
  RecordingObserver folderObserver(folderHost);
  const std::string names[] = {"-x.pdf", "..\\x.pdf"};
  for (const auto& name : names) {
    fs::remove(outside / "chosen" / "x.pdf");
    fs::remove(viewerLog);
    // The name comes after the address's last '/', in its query.
    server.Post("/script/manual.php",
                LocalHttpServer::Reply("PDF AT: " + server.Url("/doc/manual_en.pdf") + "?name=/" + name));
    RunContext run(Job(), folderObserver, folderHost);
    EXPECT_TRUE(RunManualDownload(run).saved) << name;
    EXPECT_EQ(folderHost.SaveRequests().back().initialName, L"x.pdf") << name;
    EXPECT_EQ(ReadFile(outside / "chosen" / "x.pdf"), pdf) << name;
    std::string opened = Opened();
    ASSERT_FALSE(opened.empty()) << name;
    opened.pop_back();  // its line end
    const fs::path viewed = text::PathFromUtf8(opened);
    EXPECT_TRUE(viewed.is_absolute()) << opened;
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(viewed, outside / "chosen" / "x.pdf", ec)) << opened;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(outside / "chosen"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(card));
}

TEST_F(ManualDownloadTest, CancelWritesNothingOpensNothingAndShowsZero) {
  host.AnswerSave(std::nullopt);
  EXPECT_FALSE(Run());
  EXPECT_TRUE(Messages().empty());
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(viewerLog));
  EXPECT_TRUE(fs::is_empty(card));
  ASSERT_FALSE(observer.Snapshots().empty());
  EXPECT_EQ(observer.Snapshots().back().count, 0);
  EXPECT_EQ(observer.Snapshots().back().total, 0);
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

  SetEnvironment("KR7314_SERVICE_URL", "http://127.0.0.1:1");
  EXPECT_FALSE(Run());
  EXPECT_EQ(Messages().back(), L"Cannot connect to server");
  EXPECT_FALSE(Run(Job(false, L"", L"pw")));
  EXPECT_EQ(Messages().back(), L"Need User ID and Password");
}

TEST_F(ManualDownloadTest, AnswersBeyondTheirLimitFailAtOnce) {
  // The address answer is a short one; the document may be large but not endless.
  server.Post("/script/manual.php",
              LocalHttpServer::Reply("PDF AT: " + server.Url("/doc/manual_en.pdf") + std::string(70 * 1024, ' ')));
  EXPECT_FALSE(Run());
  EXPECT_EQ(Messages().back(), L"Cannot connect to server");

  server.Post("/script/manual.php", LocalHttpServer::Reply("PDF AT: " + server.Url("/doc/manual_en.pdf")));
  server.Get("/doc/manual_en.pdf", server.Stall("%PDF-1.4", protocol::kMaxManualBytes + 1, 20s));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Run());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "refused when announced, not after a stall";
  EXPECT_EQ(Messages().back(), L"Error downloading data");

  // An endless document fails once it passes its cap, holding no more.
  server.Get("/doc/manual_en.pdf", LocalHttpServer::Endless("%PDF-1.4"));
  const std::optional<std::uint64_t> resident = StartPeakResident();
  const auto endless = std::chrono::steady_clock::now();
  EXPECT_FALSE(Run());
  EXPECT_LT(std::chrono::steady_clock::now() - endless, 120s);
  EXPECT_EQ(Messages().back(), L"Error downloading data");
  if (resident) {
    EXPECT_LT(PeakResidentGrowth(*resident), protocol::kMaxManualBytes + (std::uint64_t{64} << 20));
  }
  EXPECT_TRUE(host.SaveRequests().empty());
}

TEST_F(ManualDownloadTest, ProgressIsInKiB) {
  // What the status shows when the save dialog comes up: the download's last
  // figures; the run resets them to 0/0 only after the dialog.
  struct WatchingHost : TestHost {
    std::optional<std::wstring> FileSaveDialog(const FileSaveRequest& request) override {
      const auto snapshots = watched->Snapshots();
      if (!snapshots.empty()) {
        count = snapshots.back().count;
        total = snapshots.back().total;
      }
      return TestHost::FileSaveDialog(request);
    }
    const RecordingObserver* watched = nullptr;
    int count = -1, total = -1;
  } watching;
  RecordingObserver watcher(watching);
  watching.watched = &watcher;
  pdf = std::string(300 * 1024 + 1023, 'k');
  server.Get("/doc/manual_en.pdf", LocalHttpServer::Reply(pdf, "application/pdf"));
  RunContext run(Job(), watcher, watching);
  RunManualDownload(run);
  EXPECT_EQ(watching.count, 300);
  EXPECT_EQ(watching.total, 300);
  // Steps in order: the connection, the download with its transfer, the end.
  const auto events = watcher.Events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front().step, RunStep::Connecting);
  EXPECT_EQ(events[1].step, RunStep::ManualDownloadStarted);
  EXPECT_EQ(events.back().step, RunStep::ManualFinished);
  for (std::size_t i = 2; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].step, RunStep::TransferProgress) << i;
  EXPECT_EQ(watcher.Snapshots().back().count, 0);
}

TEST_F(ManualDownloadTest, CancelDuringTheDownloadAsksNothingAndWritesNothing) {
  server.Get("/doc/manual_en.pdf", server.Stall("%PDF-1.4", 1000000, 20s));
  host.AnswerSave((outside / "m.pdf").wstring());
  const auto run = NewRun(Job());
  auto done = std::async(std::launch::async, [&] { return RunManualDownload(*run); });
  ASSERT_TRUE(server.WaitForRequests(2, 5s));
  run->Cancel();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(done.get().saved);
  EXPECT_TRUE(host.MessageBoxes().empty());
  EXPECT_TRUE(host.SaveRequests().empty());
  EXPECT_FALSE(fs::exists(outside / "m.pdf"));
  EXPECT_FALSE(fs::exists(viewerLog));
}

}  // namespace

}  // namespace kr7314
