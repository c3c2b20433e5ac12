#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "base/FailureLine.h"
#include "base/MessageIds.h"
#include "base/Text.h"
#include "service/ServiceProtocol.h"
#include "service/ManualDownload.h"
#include "service/ManualName.h"
#include "platform/OpenDocument.h"
#include "tests/support/ArgumentRecorder.h"
#include "tests/support/CardFixture.h"
#include "tests/support/RecordingObserver.h"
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

TEST(ManualName, OfferedAsAPlainPdfFileName) {
  struct Case {
    std::wstring name;
    const wchar_t* offered;
  };
  const Case cases[] = {
      {L"-x.pdf", L"x.pdf"},  // an option to the viewer
      {L"../x.pdf", L"x.pdf"},
      {L"..\\x.pdf", L"x.pdf"},
      {L"C:x.pdf", L"x.pdf"},  // drive-relative on Windows
      {L"x.pdf:stream", L"stream.pdf"},
      {L"--.-.hidden.pdf", L"hidden.pdf"},
      {L"a\x1b[2J\x9b\x7f\tb.pdf", L"a[2Jb.pdf"},
      {L"/\x1b-x.pdf", L"x.pdf"},  // controls go first, then what they hid
      {L"manual-v1.2.pdf", L"manual-v1.2.pdf"},
      {L"Manual.PDF", L"Manual.PDF"},
      {L"日本.pdf", L"日本.pdf"},
      // Anything a desktop could run or open as something else becomes a PDF's name.
      {L"manual.bat", L"manual.bat.pdf"},
      {L"manual.exe", L"manual.exe.pdf"},
      {L"Manual.desktop", L"Manual.desktop.pdf"},
      {L"manual", L"manual.pdf"},
      {L"manual.pdf.", L"manual.pdf"},  // Windows drops trailing dots and blanks
      {L"manual.exe. . ", L"manual.exe.pdf"},
      // Format characters that make a name look like another one.
      {L"manual\u202Efdp.exe", L"manualfdp.exe.pdf"},
      {L"\u200E\u200Fa\u202A\u202B\u202C\u202Db\u2066\u2067\u2068\u2069.pdf", L"ab.pdf"},
      {L"in\u200Bvisible\uFEFF\u00AD\u2060.pdf", L"invisible.pdf"},
      {L"tag\U000E0041\U000E007F.pdf", L"tag.pdf"},  // tag characters, beyond the BMP
      {L"\U0001D11E.pdf", L"\U0001D11E.pdf"},          // a character beyond the BMP that is no format
      {L"doc/a/", L"manual.pdf"},
      {L"..", L"manual.pdf"},
      {L"-", L"manual.pdf"},
      {L"\u202E", L"manual.pdf"},
      {L"", L"manual.pdf"},
      // A Windows device's name would send the manual to the device: the default name instead.
      {L"NUL.pdf", L"manual.pdf"},
      {L"COM1.pdf", L"manual.pdf"},
      {L"aux", L"manual.pdf"},
      {L"doc/con.tar.gz", L"manual.pdf"},
      {L"Lpt9 .pdf", L"manual.pdf"},
      {L"prn. .", L"manual.pdf"},
      {L"com0.pdf", L"manual.pdf"},
      {L"COM\u00B9.pdf", L"manual.pdf"},
      {L"lpt\u00B3", L"manual.pdf"},
      {L"CONOUT$.pdf", L"manual.pdf"},
      {L"COM10.pdf", L"COM10.pdf"},  // no device: only one digit follows
      {L"nullable.pdf", L"nullable.pdf"},
      {L"console.pdf", L"console.pdf"},
      {L"auxiliary", L"auxiliary.pdf"},
      {L"my nul.pdf", L"my nul.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(ManualFileName(c.name), c.offered) << text::ToUtf8(c.name);
}

// A user who accepts the offered name in `folder`.
struct FolderHost : TestHost {
  std::optional<std::wstring> FileSaveDialog(const FileSaveRequest& request) override {
    TestHost::FileSaveDialog(request);
    return (folder / text::PathFromWide(request.initialName)).wstring();
  }
  fs::path folder;
};

class ManualDownloadTest : public CardTest {
 public:
  void SetUp() override {
    CardTest::SetUp();
    pdf = "%PDF-1.4 manual " + std::string(3000, 'p');
    server.Get("/doc/manual_en.pdf", LocalHttpServer::Reply(pdf, "application/pdf"));
    server.Post("/script/manual.php", LocalHttpServer::Reply("PDF AT: " + server.Url("/doc/manual_en.pdf")));
    // The viewer: a program that records what it was asked to open.
    viewer = outside / KR7314_RECORDER_NAME;
    InstallArgumentRecorder(viewer);
    viewerLog = RecordedArgumentsFile(viewer);
    SetEnvironment("KR7314_OPEN_COMMAND", viewer.string());
  }
  bool Run(WorkerJob job) {
    const auto run = NewRun(std::move(job));
    return RunManualDownload(*run).saved;
  }
  bool Run() { return Run(Job()); }
  std::string Opened() { return WaitForRecordedArguments(viewer, 5s).value_or(""); }
  std::string pdf;
  fs::path viewer;
  fs::path viewerLog;
};

TEST_F(ManualDownloadTest, SavesByteForByteAndOpensIt) {
  host.AnswerSave((outside / "chosen name").wstring());  // typed without extension
  EXPECT_TRUE(Run());
  const fs::path target = outside / "chosen name.pdf";
  EXPECT_EQ(ReadFile(target), pdf);
  EXPECT_FALSE(fs::exists(outside / "chosen name"));
  EXPECT_EQ(Opened(), text::PathToUtf8(target) + "\n");  // the path as its one argument
  const auto requests = host.SaveRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].initialName, L"manual_en.pdf");
  EXPECT_EQ(requests[0].filterDescription, L"PDF Document (*.pdf)");
  EXPECT_EQ(requests[0].filterPattern, L"*.pdf");
  EXPECT_EQ(requests[0].defaultExtension, L"pdf");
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
  FolderHost folderHost;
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

// A service (or anyone on the way over plain HTTP) that offers a program as
// the manual: only a PDF is saved, only under a PDF's name, and only that
// reaches the viewer.
TEST_F(ManualDownloadTest, OnlyAPdfIsSavedAndOpened) {
  struct Case {
    std::string name;  // in the address
    std::string body;
    const char* saved;  // nothing: the run ends with 53
  };
  const std::string script = "@echo off\r\necho ran > marker.txt\r\n";
  const Case cases[] = {
      {"manual.bat", pdf, "manual.bat.pdf"},
      {"manual.exe", pdf, "manual.exe.pdf"},
      {"Manual.desktop", pdf, "Manual.desktop.pdf"},
      {"manual", pdf, "manual.pdf"},
      {"manual\xE2\x80\xAE" "fdp.exe", pdf, "manualfdp.exe.pdf"},  // U+202E
      {"manual.pdf", script, nullptr},
      {"manual.bat", script, nullptr},
      {"manual.pdf", "", nullptr},
      {"manual.pdf", "%PDF", nullptr},
  };
  FolderHost folderHost;
  folderHost.folder = outside / "chosen";
  DetailObserver details(folderHost);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.body.size()) + " bytes");
    fs::remove_all(folderHost.folder);
    fs::create_directories(folderHost.folder);
    fs::remove(viewerLog);
    server.Get("/files/" + c.name, LocalHttpServer::Reply(c.body, "application/octet-stream"));
    server.Post("/script/manual.php", LocalHttpServer::Reply("PDF AT: " + server.Url("/files/" + c.name)));
    details.Clear();
    RunContext run(Job(), details, folderHost);
    const bool saved = RunManualDownload(run).saved;
    if (c.saved) {
      EXPECT_TRUE(saved);
      EXPECT_EQ(text::ToUtf8(folderHost.SaveRequests().back().initialName), c.saved);
      EXPECT_EQ(ReadFile(folderHost.folder / text::PathFromUtf8(c.saved)), pdf);
      std::string opened = Opened();
      ASSERT_FALSE(opened.empty());
      opened.pop_back();  // its line end
      EXPECT_TRUE(opened.ends_with(std::string("/") + c.saved) || opened.ends_with(std::string("\\") + c.saved))
          << opened;
      EXPECT_TRUE(details.Boxes().empty());
    } else {
      EXPECT_FALSE(saved);
      ASSERT_EQ(details.Boxes().size(), 1u);
      EXPECT_EQ(details.Boxes()[0].messageId, msg::kDownloadError);
      EXPECT_EQ(details.Boxes()[0].detail.kind, FailureKind::ServiceAnswer);
      EXPECT_TRUE(details.Boxes()[0].detail.cause.english.starts_with(L"no PDF document: "))
          << text::ToUtf8(details.Boxes()[0].detail.cause.english);
      std::this_thread::sleep_for(100ms);
      EXPECT_FALSE(fs::exists(viewerLog));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folderHost.folder), fs::directory_iterator()), c.saved ? 1 : 0);
  }
}

// A name typed with another extension gets ".pdf"; a file already there
// under that name (which the dialog did not ask about) is kept.
TEST_F(ManualDownloadTest, ATypedExtensionGetsPdfBehindItAndReplacesNothingUnasked) {
  host.AnswerSave((outside / "m.bat").wstring());
  EXPECT_TRUE(Run());
  EXPECT_EQ(ReadFile(outside / "m.bat.pdf"), pdf);
  EXPECT_FALSE(fs::exists(outside / "m.bat"));
  EXPECT_FALSE(Opened().empty());

  WriteFile(outside / "kept.txt.pdf", "the user's own file");
  host.AnswerSave((outside / "kept.txt").wstring());
  EXPECT_FALSE(Run());
  EXPECT_EQ(Messages().back(), L"File cannot be saved");
  EXPECT_EQ(ReadFile(outside / "kept.txt.pdf"), "the user's own file");
  EXPECT_FALSE(fs::exists(outside / "kept.txt"));
}

TEST(OpenPdfDocument, OpensNothingButAPdf) {
  const fs::path folder = fs::temp_directory_path() / ("kr7314-open-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  const fs::path viewer = folder / KR7314_RECORDER_NAME;
  InstallArgumentRecorder(viewer);
  const std::string command = viewer.string();
  ScopedEnvironment openCommand("KR7314_OPEN_COMMAND", command.c_str());
  for (const wchar_t* name : {L"m.bat", L"m.exe", L"m.desktop", L"m", L"m.pdf.exe", L"m.pdfx", L""})
    EXPECT_FALSE(OpenPdfDocument((folder / name).wstring())) << text::ToUtf8(name);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(RecordedArgumentsFile(viewer)));
  EXPECT_TRUE(OpenPdfDocument((folder / L"M.PDF").wstring()));
  std::error_code ec;
  fs::remove_all(folder, ec);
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
  host.AnswerSave((outside / "missing-folder" / "m.pdf").wstring());
  EXPECT_FALSE(Run());
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"File cannot be saved"});
  EXPECT_FALSE(fs::exists(viewerLog));
  // The user chose where: the detail names that file, not one of the card's.
  DetailObserver details(host);
  RunContext run(Job(), details, host);
  EXPECT_FALSE(RunManualDownload(run).saved);
  ASSERT_EQ(details.Boxes().size(), 1u);
  const std::wstring line = DetailLine(details.Boxes()[0].detail, Catalogue());
  const std::wstring target = fs::absolute(outside / "missing-folder" / "m.pdf").lexically_normal().wstring();
  EXPECT_TRUE(line.starts_with(L"File " + target + L": ")) << text::ToUtf8(line);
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
  pdf = "%PDF-" + std::string(300 * 1024 + 1023 - 5, 'k');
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
