// What a run tells beyond its boxes: why a box was shown (the failure's
// detail), what the run did (its result), the live state of a file download,
// and a check that changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "net/HttpSession.h"
#include "registration/AgreeDialog.h"
#include "registration/RegDialog.h"
#include "registration/RegistrationFlows.h"
#include "base/FailureLine.h"
#include "base/RunFigures.h"
#include "service/Credentials.h"
#include "service/FailureDetails.h"
#include "service/ProxyCredentialsDialog.h"
#include "service/UpdateCheck.h"
#include "tests/support/CardFixture.h"
#include "tests/support/Environment.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace kr7314 {

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every file and folder below `root` with its contents, by '/' path.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& f : fs::recursive_directory_iterator(root))
    tree[text::PathToUtf8(f.path().lexically_relative(root))] = f.is_regular_file() ? ReadFile(f.path()) : "<folder>";
  return tree;
}

class RunReportTest : public CardTest {
 protected:
  UpdateResult Update(bool checkOnly = false, bool batch = true) {
    WorkerJob job = Job(batch);
    job.checkOnly = checkOnly;
    RunContext run(std::move(job), details, host);
    run.ScaleRetryPauses(std::chrono::milliseconds(5));  // the retries' pauses, only shorter
    if (room) run.UseCardRoomProbe(room);
    VerdictRegistration registration;
    return RunUpdate(run, registration);
  }
  // The card's room as the run sees it; the system's when empty.
  std::function<std::optional<CardSpace>()> room;
  // The one box that carries a detail.
  FailureDetail OnlyDetail() const {
    std::vector<FailureDetail> found;
    for (const auto& box : details.Boxes())
      if (box.detail.kind != FailureKind::None) found.push_back(box.detail);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? FailureDetail{} : found.front();
  }
  // The boxes' texts since the last Clear.
  std::vector<std::wstring> Said() const {
    std::vector<std::wstring> texts;
    for (const auto& box : details.Boxes()) texts.push_back(box.messageId ? host.Texts().GetMsg(box.messageId) : box.text);
    return texts;
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const auto& r : server.Requests()) paths.push_back(r.path);
    return paths;
  }

  DetailObserver details{host};
};

TEST_F(RunReportTest, RefusedConnectionNamesTheAddressAndLibcurlsCause) {
  SetEnvironment("KR7314_SERVICE_URL", "http://127.0.0.1:1");  // nothing listens there
  const UpdateResult result = Update();
  EXPECT_EQ(result.outcome, RunOutcome::Failed);
  EXPECT_FALSE(result.reachedService);
  EXPECT_EQ(Said(), std::vector<std::wstring>{L"Cannot connect to server"});
  const FailureDetail detail = OnlyDetail();
  EXPECT_EQ(detail.kind, FailureKind::Transfer);
  EXPECT_EQ(detail.subject, L"http://127.0.0.1:1/script/update.php");
  // A refused connection in plain words of either language; the network is what to check.
  EXPECT_EQ(detail.cause, (LocalText{L"no connection could be made", L"接続できません"}));
  EXPECT_EQ(detail.next, NextStep::Default);
  EXPECT_TRUE(detail.proxy.empty());
}

TEST_F(RunReportTest, ATransferThroughAProxyNamesIt) {
  CHttpSession session;
  session.SetProxy(L"http://127.0.0.1:1");
  session.Prepare(server.WideUrl("/script/update.php"), L"a=1");
  ASSERT_FALSE(session.Perform().Completed());
  const FailureDetail detail = TransferFailure(session);
  EXPECT_EQ(detail.proxy, L"http://127.0.0.1:1");
  EXPECT_EQ(detail.subject, server.WideUrl("/script/update.php"));
  EXPECT_FALSE(detail.cause.english.empty());
}

TEST_F(RunReportTest, UnusableAnswersSayWhatCame) {
  struct Case {
    std::string answer;
    int status;
    std::wstring cause;
  } cases[] = {
      {"XYZZY", 200, L"answer starts with \"XYZZY\""},
      {"X", 200, L"answer of 1 byte"},
      {"", 200, L"answer of 0 bytes"},
      {"Oops\n", 500, L"HTTP status 500, answer starts with \"Oops\\x0A\""},
      {"L?", 200, L"answer of 2 bytes"},  // a list too short to hold an entry
      {"C lient", 200, L"answer starts with \"C lient\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    server.Post("/script/update.php", [c](const LocalHttpServer::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.answer, "text/plain");
    });
    details.Clear();
    const UpdateResult result = Update();
    EXPECT_EQ(result.outcome, RunOutcome::Failed);
    EXPECT_TRUE(result.reachedService);
    const FailureDetail detail = OnlyDetail();
    EXPECT_EQ(detail.kind, FailureKind::ServiceAnswer);
    EXPECT_EQ(detail.subject, server.WideUrl("/script/update.php"));
    EXPECT_EQ(detail.cause.english, c.cause);
  }
}

TEST_F(RunReportTest, AFileAnswerThatIsNoFileSaysHowItStarts) {
  ServeList({{"a.bin", "contents"}});
  server.Post("/script/get.php", LocalHttpServer::Reply("<html>no such file</html>"));
  EXPECT_EQ(Update().outcome, RunOutcome::Failed);
  EXPECT_EQ(Said(), (std::vector<std::wstring>{L"Download cannot be completed (3)", L"Update failed"}));
  const FailureDetail detail = OnlyDetail();
  EXPECT_EQ(detail.kind, FailureKind::ServiceAnswer);
  EXPECT_EQ(detail.subject, server.WideUrl("/script/get.php"));
  EXPECT_EQ(detail.cause.english, L"answer starts with \"<html>no such fi\"");
}

// A file answer is the mark and the list's bytes, no more: a longer one
// (chunked, so announcing nothing) ends before the excess reaches the card,
// and one announcing another length ends before its body does.
TEST_F(RunReportTest, AFileAnswerStopsAtTheListsSize) {
  const std::string listed = "0123456789";
  struct Case {
    const char* name;
    LocalHttpServer::Handler answer;
    const wchar_t* cause;
  };
  const Case cases[] = {
      {"endless", LocalHttpServer::Endless("BF" + listed, std::uint64_t{256} << 20),
       L"file of more than 10 bytes, the list says 10"},
      {"announced one byte longer", LocalHttpServer::Reply("BF" + listed + "!"),
       L"answer of 13 bytes announced, the list says 10 for the file"},
      {"announced one byte shorter", LocalHttpServer::Reply("BF012345678"),
       L"answer of 11 bytes announced, the list says 10 for the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(card / "a.bin", "previous");
    ServeList({{"a.bin", listed}});
    server.Post("/script/get.php", [&c](const LocalHttpServer::Request& req, httplib::Response& res) {
      if (req.body == "f=-1") return res.set_content("OK", "text/plain");
      c.answer(req, res);
    });
    details.Clear();
    // The largest temporary file seen on the card while the run goes on.
    std::atomic<bool> done{false};
    std::uintmax_t largest = 0;
    std::thread watch([&] {
      while (!done) {
        std::error_code ec;
        for (fs::directory_iterator it(card, ec), end; !ec && it != end; it.increment(ec)) {
          if (text::PathToUtf8(it->path().filename()).find(".kr7314-") == std::string::npos) continue;
          std::error_code sizeError;
          const std::uintmax_t size = fs::file_size(it->path(), sizeError);
          if (!sizeError) largest = std::max(largest, size);
        }
        std::this_thread::sleep_for(1ms);
      }
    });
    const RunOutcome outcome = Update().outcome;
    done = true;
    watch.join();
    EXPECT_EQ(outcome, RunOutcome::Failed);
    EXPECT_EQ(Said(), (std::vector<std::wstring>{L"Download cannot be completed (3)", L"Update failed"}));
    EXPECT_EQ(OnlyDetail().cause.english, c.cause);
    EXPECT_LE(largest, listed.size());
    EXPECT_EQ(ReadFile(card / "a.bin"), "previous");
    EXPECT_EQ(TreeOf(card), (std::map<std::string, std::string>{{"a.bin", "previous"}})) << "no temporary file left";
  }
}

TEST_F(RunReportTest, AListedPathTheCardCannotTakeIsTheAnswersFault) {
  ServeList({{"ok.bin", "fine"}, {"..\\x.bin", "escaped"}});
  EXPECT_EQ(Update().outcome, RunOutcome::Failed);
  EXPECT_EQ(Said(), (std::vector<std::wstring>{L"Cannot create file (2)", L"Update failed"}));
  const FailureDetail detail = OnlyDetail();
  EXPECT_EQ(detail.kind, FailureKind::ServiceAnswer);
  EXPECT_EQ(detail.subject, server.WideUrl("/script/update.php"));
  EXPECT_EQ(detail.cause.english.rfind(L"entry 2 names the path \"..\\x.bin\": ", 0), 0u) << text::ToUtf8(detail.cause.english);
}

// Names the card's file system takes for one file: the second is refused
// before anything of it is written, the first still brought up to date.
TEST_F(RunReportTest, AFileListedTwiceIsRefused) {
  const struct Case {
    std::string first;
    std::string second;
  } cases[] = {
      {"a.bin", "A.BIN"},
      {"sub\\x.bin", "SUB/x.bin"},
      {"sub\\x.bin", "sub.\\x.bin. "},
      {"dir\\k.bin", "Dir\\\xE2\x84\xAA.bin"},  // KELVIN SIGN, an upper-case k on the card
      {"same.bin", "same.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    fs::current_path(card.parent_path());  // Windows removes no folder that is a working directory
    fs::remove_all(card);
    fs::create_directories(card);
    fs::current_path(card);
    ServeList({{"ok.bin", "fine"}, {c.first, "first"}, {c.second, "second"}});
    server.ClearRequests();
    details.Clear();
    EXPECT_EQ(Update().outcome, RunOutcome::Failed);
    EXPECT_EQ(Said(), (std::vector<std::wstring>{L"Cannot create file (3)", L"Update failed"}));
    EXPECT_EQ(OnlyDetail().cause.english, L"entry 3 names the path \"" + text::FromUtf8(c.second) +
                                      L"\": the same file as entry 2");
    EXPECT_EQ(BodiesTo("/script/get.php"), (std::vector<std::string>{"f=0", "f=1", "f=-1"}));
    std::string written = c.first;
    std::replace(written.begin(), written.end(), '\\', '/');
    EXPECT_EQ(ReadFile(card / text::PathFromUtf8(written)), "first");
  }
  // One base name in two folders is two files.
  ServeList({{"a\\same.bin", "one"}, {"b\\same.bin", "two"}, {"same.bin", "three"}});
  details.Clear();
  EXPECT_EQ(Update().outcome, RunOutcome::Updated);
}

// The card refuses: a file stands where a folder must be created, a folder
// where the file must go. Both are real refusals of the file system, whoever runs.
TEST_F(RunReportTest, CardFailuresNameThePathAndTheSystemsError) {
  struct Case {
    std::string listed;
    fs::path blocker;
    bool blockerIsFolder;
    std::wstring message;
    FailureKind kind;
    fs::path named;
  } cases[] = {
      {"sub\\a.bin", "sub", false, L"Cannot create file (1001)", FailureKind::CardFolder, "sub"},
      {"a.bin", "a.bin", true, L"Cannot create file (1)", FailureKind::CardFile, "a.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed);
    fs::remove_all(card / c.blocker);
    if (c.blockerIsFolder) {
      WriteFile(card / c.blocker / "keep", "x");  // a folder that holds something is never replaced
    } else {
      WriteFile(card / c.blocker, "a file, not a folder");
    }
    ServeList({{c.listed, "contents"}});
    details.Clear();
    details.Clear();
    EXPECT_EQ(Update().outcome, RunOutcome::Failed);
    EXPECT_EQ(Said(), (std::vector<std::wstring>{c.message, L"Update failed"}));
    const FailureDetail detail = OnlyDetail();
    EXPECT_EQ(detail.kind, c.kind);
    const fs::path subject = text::PathFromWide(detail.subject);
    EXPECT_TRUE(subject.is_absolute()) << subject;
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(subject, card / c.named, ec)) << subject;
    EXPECT_FALSE(detail.cause.english.empty());
#ifndef _WIN32
    EXPECT_EQ(detail.cause.english, text::FromUtf8(std::generic_category().message(c.blockerIsFolder ? EISDIR : ENOTDIR)));
#endif
    fs::remove_all(card / c.blocker);
  }
}

// A write the card refuses partway through a file (here a size the system
// lets no file pass): the file's 58, its old copy kept and no temporary file
// left, whether the refusal comes while the answer streams in or with its
// last bytes, after the transfer ended.
TEST_F(RunReportTest, AWriteTheCardRefusesMidwayFailsTheFileAndKeepsItsOldCopy) {
#ifdef _WIN32
  GTEST_SKIP() << "no file size limit to make a write fail";
#else
  constexpr std::size_t kMiB = 1024 * 1024;
  std::string contents(5 * kMiB / 2, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 + i / 4099);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  for (const rlim_t limit : {rlim_t{kMiB / 2}, rlim_t{9 * kMiB / 4}}) {
    SCOPED_TRACE(limit);
    WriteFile(card / "a.bin", "previous");
    ServeList({{"a.bin", contents}});
    const auto cardBefore = TreeOf(card);
    details.Clear();
    rlimit lowered = before;
    lowered.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    const RunOutcome outcome = Update().outcome;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_EQ(outcome, RunOutcome::Failed);
    EXPECT_EQ(Said(), (std::vector<std::wstring>{L"Cannot create file (1)", L"Update failed"}));
    const FailureDetail detail = OnlyDetail();
    EXPECT_EQ(detail.kind, FailureKind::CardFile);
    EXPECT_EQ(detail.cause.english, text::FromUtf8(std::generic_category().message(EFBIG)));
    EXPECT_EQ(TreeOf(card), cardBefore);
  }
  std::signal(SIGXFSZ, oldSignal);
#endif
}

// A file's commit runs behind the next file's request, but what the user
// sees keeps the order of the files: a file is told written before anything
// of the next one (its start, its transfer's reports), for every file.
TEST_F(RunReportTest, EachFileIsToldWrittenBeforeAnythingOfTheNextFile) {
  // One log of the steps and the transfer reports, in the order told.
  class OrderObserver : public RecordingObserver {
   public:
    using RecordingObserver::RecordingObserver;
    void OnProgress(const RunEvent& event) override {
      if (event.step == RunStep::FileStarted || event.step == RunStep::FileWritten) {
        std::lock_guard lock(m_mutex);
        m_log.push_back({event.step == RunStep::FileStarted ? 'S' : 'W', text::ToUtf8(event.path)});
      }
      RecordingObserver::OnProgress(event);
    }
    void OnFileTransfer(const FileTransferStatus& status) override {
      std::lock_guard lock(m_mutex);
      m_log.push_back({'T', text::ToUtf8(status.path)});
    }
    std::vector<std::pair<char, std::string>> Log() const {
      std::lock_guard lock(m_mutex);
      return m_log;
    }

   private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<char, std::string>> m_log;
  };
  std::vector<ListEntry> entries;
  for (int i = 0; i < 8; ++i) {
    // Big enough to leave blocks on their way to the card when the next request goes out.
    std::string contents((3 << 20) + i * 4099, '\0');
    for (std::size_t b = 0; b < contents.size(); ++b) contents[b] = static_cast<char>(b * 13 + b / 251 + i);
    entries.push_back({"f" + std::to_string(i) + ".bin", std::move(contents)});
  }
  ServeList(entries);
  OrderObserver order(host);
  RunContext run(Job(true), order, host);
  VerdictRegistration registration;
  const UpdateResult result = RunUpdate(run, registration);
  EXPECT_EQ(result.outcome, RunOutcome::Updated);
  EXPECT_EQ(result.filesDownloaded, static_cast<int>(entries.size()));
  std::size_t told = 0;  // files told written so far
  bool started = false;  // the next file's start came
  for (const auto& [kind, path] : order.Log()) {
    ASSERT_LT(told, entries.size()) << kind << " " << path << " after the last file";
    EXPECT_EQ(path, kind == 'W' ? "" : entries[told].path) << kind << " while file " << told + 1 << " is under way";
    if (kind == 'S') started = true;
    if (kind == 'W') {
      EXPECT_TRUE(started) << "file " << told + 1 << " told written before it started";
      ++told;
      started = false;
    }
  }
  EXPECT_EQ(told, entries.size());
  for (const auto& entry : entries) EXPECT_EQ(ReadFile(card / entry.path), entry.contents) << entry.path;
}

// A file whose commit fails while the next file's request is out (the
// rename refused; a last block the card refuses) is that file's 58, and
// nothing of the next file is shown or written: the card keeps its old copies.
TEST_F(RunReportTest, ACommitThatFailsBehindTheNextRequestShowsNothingOfTheNextFile) {
  constexpr std::size_t kMiB = 1024 * 1024;
  std::string contents(5 * kMiB / 2, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 + i / 4099);
  for (const bool lastBlockRefused : {false, true}) {
    SCOPED_TRACE(lastBlockRefused ? "last block refused" : "rename refused");
#ifdef _WIN32
    if (lastBlockRefused) continue;  // no file size limit to make a write fail
#endif
    fs::remove_all(card / "a.bin");
    if (lastBlockRefused) {
      WriteFile(card / "a.bin", "previous");
    } else {
      WriteFile(card / "a.bin" / "keep", "a folder that holds something is never replaced");
    }
    WriteFile(card / "b.bin", "old b");
    ServeList({{"a.bin", contents}, {"b.bin", "new b"}});
    const auto cardBefore = TreeOf(card);
    details.Clear();
#ifndef _WIN32
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = before;
    // The first two blocks of a.bin pass, its last (after its transfer) does not; b.bin fits.
    if (lastBlockRefused) lowered.rlim_cur = 9 * kMiB / 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
#endif
    const std::size_t eventsBefore = details.Events().size();
    const RunOutcome outcome = Update().outcome;
#ifndef _WIN32
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, oldSignal);
#endif
    EXPECT_EQ(outcome, RunOutcome::Failed);
    EXPECT_EQ(Said(), (std::vector<std::wstring>{L"Cannot create file (1)", L"Update failed"}));
    EXPECT_EQ(OnlyDetail().kind, FailureKind::CardFile);
    const auto events = details.Events();
    std::vector<std::wstring> started;
    for (std::size_t i = eventsBefore; i < events.size(); ++i) {
      EXPECT_NE(events[i].step, RunStep::FileWritten);
      if (events[i].step == RunStep::FileStarted) started.push_back(events[i].path);
    }
    EXPECT_EQ(started, std::vector<std::wstring>{L"a.bin"});
    for (const auto& transfer : details.Transfers()) EXPECT_EQ(transfer.fileNumber, 1);
    EXPECT_EQ(TreeOf(card), cardBefore) << "the old copies kept, no temporary file left";
  }
}

// A card that cannot take the whole update is told so before anything of it
// is written: the first file that would not fit gets its 58, the detail says
// what the card lacks, then the closing request and 60. The logs still go up
// first (that frees room and loses nothing).
TEST_F(RunReportTest, ACardWithoutRoomForTheUpdateIsToldBeforeAnythingIsWritten) {
  const std::string big(3 << 20, 'b');
  struct Case {
    const char* name;
    CardSpace space;
    const wchar_t* message;
    FailureKind kind;
    const wchar_t* subject;  // the MiB the card lacks; a path's end when write-protected
  };
  const Case cases[] = {
      // 1 MiB free: the second entry (3 MiB) is the first that does not fit, by about 2 MiB.
      {"too small", {1 << 20, 4096, false}, L"Cannot create file (2)", FailureKind::CardSpace, L"3"},
      // Room for both files but not for ver.dat and pass.ini beside them: the last download's number.
      {"no room for the manifest", {(3 << 20) + 4096, 4096, false}, L"Cannot create file (2)", FailureKind::CardSpace,
       L"1"},
      {"write-protected", {100 << 20, 4096, true}, L"Cannot create file (1)", FailureKind::CardWriteProtected,
       L"a.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::current_path(card.parent_path());
    fs::remove_all(card);
    fs::create_directories(card / "logs");
    fs::current_path(card);
    WriteFile(card / "logs" / "unit.log", "log");
    WriteFile(card / "b.bin", "old copy");
    ServeList({{"a.bin", "small"}, {"b.bin", big}});
    server.Post("/script/logupload.php", LocalHttpServer::Reply("OK"));
    server.ClearRequests();
    details.Clear();
    const CardSpace space = c.space;
    room = [space] { return space; };
    EXPECT_EQ(Update().outcome, RunOutcome::Failed);
    EXPECT_EQ(Said(), (std::vector<std::wstring>{c.message, L"Update failed"}));
    const FailureDetail detail = OnlyDetail();
    EXPECT_EQ(detail.kind, c.kind);
    EXPECT_TRUE(detail.subject.ends_with(c.subject)) << text::ToUtf8(detail.subject);
    EXPECT_EQ(BodiesTo("/script/get.php"), std::vector<std::string>{"f=-1"}) << "no file asked for, the run closed";
    EXPECT_EQ(TreeOf(card), (std::map<std::string, std::string>{{"b.bin", "old copy"}})) << "the log went, nothing came";
    // The bar stands at the bytes of the downloads that came: none.
    const RunFigures figures = details.Snapshots().back().figures;
    EXPECT_EQ(figures.phase, RunFigures::Phase::Downloads);
    EXPECT_EQ(figures.downloads, 2);
    EXPECT_EQ(figures.downloadBytes, static_cast<std::int64_t>(5 + big.size()));
    EXPECT_EQ(BarFraction(figures, figures.writtenBytes), 0.0);
  }
  // The same card with room enough takes the update.
  room = [] { return CardSpace{100 << 20, 4096, false}; };
  details.Clear();
  EXPECT_EQ(Update().outcome, RunOutcome::Updated);
  EXPECT_EQ(ReadFile(card / "b.bin"), big);
}

// What a card write meets on a locked card says so, and what to do.
TEST(CardFailureDetail, AWriteProtectedCardIsToldAsSuch) {
  const FailureDetail detail = CardFailure(
      {CardWriteResult::CreateFailed, std::make_error_code(std::errc::read_only_file_system), "maps/a.bin"});
  EXPECT_EQ(detail.kind, FailureKind::CardWriteProtected);
  EXPECT_TRUE(fs::path(text::PathFromWide(detail.subject)).is_absolute());
  const FailureDetail named{FailureKind::CardWriteProtected, L"maps\\a.bin", {}, {}};
  const std::wstring separator(1, static_cast<wchar_t>(fs::path::preferred_separator));
  EXPECT_EQ(DetailLine(named, Catalogue()), L"Card file maps" + separator +
                                                L"a.bin: the card is write-protected: slide its lock switch to unlock it");
  EXPECT_EQ(DetailLine({FailureKind::CardSpace, L"12", {}, {}}, Catalogue(kLangJapanese)),
            L"カードの空き容量があと 12 MiB 必要です");
}

// A password that cannot be protected is the key store's failure, told with
// its own error: a read-only key store is not a write-protected card.
TEST(CardFailureDetail, TheKeyStoreIsNamedWithItsOwnError) {
  const fs::path keyFile = fs::absolute("keys") / "protection.key";
  const FailureDetail detail =
      CardFailure({CardWriteResult::CreateFailed, std::make_error_code(std::errc::read_only_file_system), keyFile, true});
  EXPECT_EQ(detail.kind, FailureKind::KeyStore);
  EXPECT_EQ(detail.subject, text::FromUtf8(text::PathToUtf8(keyFile)));
  EXPECT_EQ(detail.cause, SystemErrorCause(std::make_error_code(std::errc::read_only_file_system)));
  EXPECT_EQ(DetailLine({FailureKind::KeyStore, L"/k/protection.key", L"No space left on device", {}}, Catalogue()),
            L"Password key store /k/protection.key: No space left on device");
  EXPECT_EQ(DetailLine({FailureKind::KeyStore, L"/k/protection.key", L"E", {}}, Catalogue(kLangJapanese)),
            L"パスワードの鍵の保管場所 /k/protection.key: E");
  // Windows keeps the key itself: no path to name.
  EXPECT_EQ(DetailLine({FailureKind::KeyStore, L"", L"Access is denied", {}}, Catalogue()),
            L"The user's password key store: Access is denied");
  EXPECT_EQ(DetailLine({FailureKind::KeyStore, L"", L"E", {}}, Catalogue(kLangJapanese)),
            L"ユーザーのパスワードの鍵の保管場所: E");
}

#ifndef _WIN32  // Windows' own protection cannot be made to fail here
// The user's key store cannot take a key (a file in its folder's place here;
// a full or read-only one alike): the run names it, pass.ini keeps the serial
// number and no password, and the next run that can protect the password
// keeps it, though it finds the card current and writes nothing else.
TEST_F(RunReportTest, APasswordTheKeyStoreCouldNotProtectIsKeptByTheNextRunThatCan) {
  const fs::path keyFolder = card.parent_path() / "xdg" / "kr7314";
  fs::create_directories(keyFolder.parent_path());
  WriteFile(keyFolder, "in the way");
  ServeList({{"a.bin", "first"}});
  EXPECT_EQ(Update().outcome, RunOutcome::Failed);
  const FailureDetail detail = OnlyDetail();
  EXPECT_EQ(detail.kind, FailureKind::KeyStore);
  EXPECT_EQ(detail.subject, text::FromUtf8(text::PathToUtf8(keyFolder / "protection.key")));
  EXPECT_EQ(detail.cause.english, SystemErrorText(std::make_error_code(std::errc::not_a_directory)));
  EXPECT_EQ(ReadFile(card / "pass.ini"), "serial=123456789\r\r\npass=\r\r\n");
  const std::string manifest = ReadFile(card / "ver.dat");

  fs::remove(keyFolder);
  details.Clear();
  EXPECT_EQ(Update().outcome, RunOutcome::UpToDate);
  EXPECT_TRUE(details.Boxes().empty());
  EXPECT_EQ(LoadCredentials().password, L"secret");
  EXPECT_EQ(ReadFile(card / "ver.dat"), manifest);
  const std::string protectedOnce = ReadFile(card / "pass.ini");
  EXPECT_EQ(Update().outcome, RunOutcome::UpToDate);
  EXPECT_EQ(ReadFile(card / "pass.ini"), protectedOnce) << "a password kept is not written again";
}
#endif

// Files downloaded, but the card cannot take the manifest or the credentials
// that record them: the run fails and names the file, and the downloads stay
// (the next run finds them current by their digests).
TEST_F(RunReportTest, AManifestOrCredentialsTheCardCannotTakeFailTheRun) {
  for (const char* blocked : {"ver.dat", "pass.ini"}) {
    SCOPED_TRACE(blocked);
    fs::remove_all(card / "ver.dat");
    fs::remove_all(card / "pass.ini");
    fs::remove_all(card / "a.bin");
    WriteFile(card / blocked / "keep", "x");  // a folder that holds something is never replaced
    ServeList({{"a.bin", "contents"}});
    details.Clear();
    EXPECT_EQ(Update().outcome, RunOutcome::Failed);
    EXPECT_EQ(Said(), std::vector<std::wstring>{L"Update failed"});
    const FailureDetail detail = OnlyDetail();
    EXPECT_EQ(detail.kind, FailureKind::CardFile);
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(text::PathFromWide(detail.subject), card / blocked, ec)) << text::ToUtf8(detail.subject);
    EXPECT_FALSE(detail.cause.english.empty());
    EXPECT_EQ(ReadFile(card / "a.bin"), "contents");
    fs::remove_all(card / blocked);
  }
}

// Neither pass.ini nor ver.dat: each is named with its own cause.
TEST_F(RunReportTest, ACardThatTakesNeitherRecordNamesBoth) {
  for (const char* blocked : {"ver.dat", "pass.ini"}) WriteFile(card / blocked / "keep", "x");
  ServeList({{"a.bin", "contents"}});
  EXPECT_EQ(Update().outcome, RunOutcome::Failed);
  EXPECT_EQ(Said(), (std::vector<std::wstring>{L"File cannot be saved", L"Update failed"}));
  const auto boxes = details.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  std::error_code ec;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const FailureDetail& detail = boxes[i].detail;
    EXPECT_EQ(detail.kind, FailureKind::CardFile);
    EXPECT_TRUE(fs::equivalent(text::PathFromWide(detail.subject), card / (i == 0 ? "pass.ini" : "ver.dat"), ec))
        << text::ToUtf8(detail.subject);
    EXPECT_FALSE(detail.cause.english.empty());
  }
  EXPECT_EQ(ReadFile(card / "a.bin"), "contents");
}

TEST_F(RunReportTest, ARegistrationNotSentSaysWhy) {
  struct Case {
    std::string name;
    LocalHttpServer::Handler registerAnswer;
    FailureKind kind;
    std::wstring cause;  // empty: libcurl's, whatever its words
  } cases[] = {
      {"short", LocalHttpServer::Reply("Nope"), FailureKind::ServiceAnswer, L"answer of 4 bytes"},
      {"wrong", LocalHttpServer::Reply("Fail!"), FailureKind::ServiceAnswer, L"answer starts with \"Fail!\""},
      {"cut", server.Stall(" Do", 5, 50ms), FailureKind::Transfer, L""},
  };
  server.Post("/script/update.php", LocalHttpServer::Reply("U-"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.Post("/script/register.php", c.registerAnswer);
    host.ScriptDialog(kAgreeDialogId, [](TestDialogWindow& w) { w.Click(IDOK); });
    host.ScriptDialog(kRegDialogId, [](TestDialogWindow& w) {
      using namespace RegDialogIds;
      for (const int id : {kName, kCompany, kDistributor, kZip, kAddress1, kAddress2, kPhone, kFax, kEmail})
        w.Ctl(id).Type(L"x");
      w.Click(IDOK);
    });
    details.Clear();
    EXPECT_EQ(Update().outcome, RunOutcome::NotUpdated);
    ASSERT_EQ(Said().size(), 1u);
    EXPECT_EQ(details.Boxes()[0].messageId, 44);
    const FailureDetail detail = OnlyDetail();
    EXPECT_EQ(detail.kind, c.kind);
    EXPECT_EQ(detail.subject, server.WideUrl("/script/register.php"));
    if (c.cause.empty()) {
      EXPECT_FALSE(detail.cause.english.empty());
    } else {
      EXPECT_EQ(detail.cause.english, c.cause);
    }
  }
}

// What a run left the card as: only a run that changed it (a file
// replaced, logs uploaded and removed) and did not complete leaves it partly
// updated.
TEST_F(RunReportTest, TheResultTellsWhatTheRunLeftTheCardAs) {
  const std::vector<ListEntry> entries{{"a.bin", "alpha"}, {"b.bin", "beta"}};
  server.Post("/script/update.php", LocalHttpServer::Reply(ListAnswer(entries), "application/octet-stream"));
  server.Post("/script/logsetdir.php", LocalHttpServer::Reply("OK"));
  server.Post("/script/logupload.php", LocalHttpServer::Reply("OK"));
  const auto files = FileAnswers(entries);
  struct Case {
    const char* name;
    bool fresh;    // the card without the files and ver.dat
    bool logs;     // a log waits on the card
    int noFile;    // the entry the service answers with a page instead of the file (-1: none)
    bool noRoom;   // the card is too small for the files
    RunOutcome outcome;
    CardState state;
    int filesDownloaded;
  };
  const Case cases[] = {
      {"completed", true, true, -1, false, RunOutcome::Updated, CardState::Updated, 2},
      {"already current", false, false, -1, false, RunOutcome::UpToDate, CardState::Unchanged, 0},
      {"already current, the logs went", false, true, -1, false, RunOutcome::UpToDate, CardState::Updated, 0},
      {"the second file is no file", true, false, 1, false, RunOutcome::Failed, CardState::PartlyUpdated, 1},
      {"the logs went, then the first file is no file", true, true, 0, false, RunOutcome::Failed,
       CardState::PartlyUpdated, 0},
      {"the first file is no file", true, false, 0, false, RunOutcome::Failed, CardState::Unchanged, 0},
      {"the logs went, then no room for the files", true, true, -1, true, RunOutcome::Failed,
       CardState::PartlyUpdated, 0},
      {"no room, nothing else", true, false, -1, true, RunOutcome::Failed, CardState::Unchanged, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fresh)
      for (const char* name : {"a.bin", "b.bin", "ver.dat"}) fs::remove(card / name);
    if (c.logs) WriteFile(card / "logs" / "one.log", "1");
    server.Post("/script/get.php", [files, c](const LocalHttpServer::Request& req, httplib::Response& res) {
      if (req.body == "f=" + std::to_string(c.noFile)) return res.set_content("<html>gone</html>", "text/html");
      files(req, res);
    });
    room = nullptr;
    if (c.noRoom) room = [] { return std::optional<CardSpace>(CardSpace{4, 0, false}); };
    const UpdateResult result = Update();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.cardState, c.state);
    EXPECT_EQ(result.filesDownloaded, c.filesDownloaded);
    EXPECT_EQ(result.logsUploaded, c.logs ? 1 : 0);
  }
}

// Stopped (Ctrl-C, the window closed) after a file was replaced: partly
// updated; stopped before: unchanged.
TEST_F(RunReportTest, AStoppedRunIsPartlyUpdatedOnceItReplacedAFile) {
  const std::vector<ListEntry> entries{{"a.bin", "alpha"}, {"b.bin", "beta"}};
  ServeList(entries);
  // Stops its run at the step `stopAt`.
  class Stopper : public DetailObserver {
   public:
    Stopper(IUiHost& host, RunStep stopAt) : DetailObserver(host), m_stopAt(stopAt) {}
    void OnProgress(const RunEvent& event) override {
      DetailObserver::OnProgress(event);
      if (event.step == m_stopAt && run) run->Cancel();
    }
    RunContext* run = nullptr;

   private:
    RunStep m_stopAt;
  };
  for (const auto& [stopAt, state] : {std::pair{RunStep::FileWritten, CardState::PartlyUpdated},
                                      std::pair{RunStep::FileListReceived, CardState::Unchanged}}) {
    for (const char* name : {"a.bin", "b.bin", "ver.dat"}) fs::remove(card / name);
    Stopper stopper(host, stopAt);
    RunContext run(Job(true), stopper, host);
    stopper.run = &run;
    VerdictRegistration registration;
    const UpdateResult result = RunUpdate(run, registration);
    EXPECT_EQ(result.outcome, RunOutcome::Cancelled);
    EXPECT_EQ(result.cardState, state);
    EXPECT_TRUE(stopper.Boxes().empty()) << "a stopped run shows no box";
  }
}

// A proxy that wants a password is told as such, not as an invalid answer:
// the box's text is the connection's, its cause the proxy's demand.
TEST_F(RunReportTest, AProxyThatWantsAPasswordIsToldAsSuch) {
  LocalHttpServer proxy;
  // A proxy is asked with the whole address.
  proxy.Post(server.Url("/script/update.php"), [](const LocalHttpServer::Request&, httplib::Response& res) {
    res.status = 407;
    res.set_header("Proxy-Authenticate", "Basic realm=\"workshop\"");
    res.set_content("<html>Proxy Authentication Required</html>", "text/html");
  });
  SetEnvironment("http_proxy", proxy.BaseUrl());
  SetEnvironment("HTTP_PROXY", proxy.BaseUrl());
  UnsetEnvironment("no_proxy");
  UnsetEnvironment("NO_PROXY");
  const UpdateResult result = Update();
  EXPECT_EQ(result.outcome, RunOutcome::Failed);
  EXPECT_FALSE(result.reachedService);
  EXPECT_EQ(result.cardState, CardState::Unchanged);
  ASSERT_GE(proxy.RequestCount(), 1u);
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_EQ(Said(), std::vector<std::wstring>{L"Cannot connect to server"});
  const FailureDetail detail = OnlyDetail();
  EXPECT_EQ(detail.kind, FailureKind::ProxyPassword);
  // As the system names it (with its scheme or without).
  EXPECT_TRUE(detail.proxy.ends_with(L"127.0.0.1:" + std::to_wstring(proxy.Port()))) << text::ToUtf8(detail.proxy);
  EXPECT_EQ(FailureBoxText(L"Cannot connect to server", detail, Catalogue()),
            L"Cannot connect to server\n\nThe proxy " + detail.proxy +
                L" asks for a user name and password\n"
                L"Put the proxy's user name and password into the proxy setting, then run the update again");
}

// A proxy that still wants a password asks the user in the run's dialog;
// the request goes again with each answer, three questions in all; Cancel
// and a batch run end the run with the proxy's failure.
TEST_F(RunReportTest, AProxyThatWantsAPasswordIsAskedForItThreeTimesAtMost) {
  struct Case {
    const char* name;
    bool batch;
    std::vector<const wchar_t*> answers;  // passwords in order; nullptr: Cancel
    std::size_t asked;
    bool reached;  // the service's answer came through the proxy
  };
  const Case cases[] = {
      {"the right one at once", false, {L"right"}, 1, true},
      {"a wrong one, then the right one", false, {L"wrong", L"right"}, 2, true},
      {"three wrong ones", false, {L"wrong1", L"wrong2", L"wrong3"}, 3, false},
      {"cancelled", false, {nullptr}, 1, false},
      {"a batch run asks nothing", true, {}, 0, false},
  };
  // One proxy for all: under wine the system's proxy setting, taken from the
  // environment, does not follow a later change of it.
  LocalHttpServer proxy;
  proxy.Post(server.Url("/script/update.php"), [](const LocalHttpServer::Request& req, httplib::Response& res) {
    if (req.Header("Proxy-Authorization") == "Basic d29ya3Nob3A6cmlnaHQ=") {  // workshop:right
      res.set_content("I0", "text/plain");  // the service refused the unit's password
      return;
    }
    res.status = 407;
    res.set_header("Proxy-Authenticate", "Basic realm=\"workshop\"");
  });
  SetEnvironment("http_proxy", proxy.BaseUrl());
  SetEnvironment("HTTP_PROXY", proxy.BaseUrl());
  UnsetEnvironment("no_proxy");
  UnsetEnvironment("NO_PROXY");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t asked = 0;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      host.ScriptDialog(kProxyCredentialsDialogId, [&, i](TestDialogWindow& w) {
        ++asked;
        EXPECT_TRUE(w.Ctl(ProxyCredentialsIds::kProxy).text.ends_with(L"127.0.0.1:" + std::to_wstring(proxy.Port())));
        EXPECT_NE(w.Ctl(ProxyCredentialsIds::kPassword).passwordChar, 0);
        EXPECT_TRUE(w.Ctl(ProxyCredentialsIds::kPassword).text.empty());
        if (i == 0) {
          EXPECT_EQ(w.Title(), L"Proxy user name and password");
          w.Ctl(ProxyCredentialsIds::kUserName).Type(L"workshop");
        } else {
          // Asked again: which try it is, the user name offered again.
          EXPECT_EQ(w.Title(), L"Proxy user name and password (try " + std::to_wstring(i + 1) + L" of 3)");
          EXPECT_EQ(w.Ctl(ProxyCredentialsIds::kUserName).text, L"workshop");
        }
        if (c.answers[i] == nullptr) {
          w.Click(IDCANCEL);
          return;
        }
        w.Ctl(ProxyCredentialsIds::kPassword).Type(c.answers[i]);
        w.Click(IDOK);
      });
    }
    details.Clear();
    const UpdateResult result = Update(false, c.batch);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(result.reachedService, c.reached);
    EXPECT_EQ(server.RequestCount(), 0u);
    if (c.reached) {
      EXPECT_EQ(result.next, NextAction::EnterCredentials);
      continue;
    }
    EXPECT_EQ(result.outcome, RunOutcome::Failed);
    EXPECT_EQ(Said(), std::vector<std::wstring>{L"Cannot connect to server"});
    EXPECT_EQ(OnlyDetail().kind, FailureKind::ProxyPassword);
  }
}

// How a transfer failed decides the next step: a service that took the
// connection and then went silent is no network to check.
TEST_F(RunReportTest, AServiceThatWentSilentAfterTheConnectionSaysSo) {
  server.Post("/script/slow.php", server.After(5s, LocalHttpServer::Reply("late")));
  server.Post("/script/cut.php", server.Stall("", 100, 5s));  // the answer announced, then nothing
  struct Case {
    const char* name;
    std::wstring url;
    LocalText cause;
    NextStep next;
  } cases[] = {
      {"nothing listens", L"http://127.0.0.1:1/script/update.php",
       {L"no connection could be made", L"接続できません"}, NextStep::Default},
      {"no answer in time", server.WideUrl("/script/slow.php"),
       {L"the service took the connection and then sent nothing in time",
        L"サービスは接続を受け付けましたが、その後時間内に何も送ってきませんでした"},
       NextStep::ServiceStalled},
      {"an answer that stalls", server.WideUrl("/script/cut.php"),
       {L"the service took the connection and then sent nothing in time",
        L"サービスは接続を受け付けましたが、その後時間内に何も送ってきませんでした"},
       NextStep::ServiceStalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHttpSession session;
    session.SetTransferLimits(5, 1);
    session.Prepare(c.url, L"a=1");
    ASSERT_FALSE(session.Perform().Completed());
    const FailureDetail detail = TransferFailure(session);
    EXPECT_EQ(detail.kind, FailureKind::Transfer);
    EXPECT_EQ(detail.cause, c.cause);
    EXPECT_EQ(detail.next, c.next);
  }
}

TEST_F(RunReportTest, AnUpdateCountsItsFilesBytesAndLogs) {
  const std::vector<ListEntry> entries{{"a.bin", "first"}, {"sub\\b.bin", std::string(3000, 'b')}, {"c.bin", "kept"}};
  ServeList(entries);
  server.Post("/script/logsetdir.php", LocalHttpServer::Reply("OK"));
  server.Post("/script/logupload.php", LocalHttpServer::Reply("OK"));
  WriteFile(card / "c.bin", "kept");
  WriteFile(card / "logs" / "one.log", "1");
  WriteFile(card / "logs" / "2026" / "two.log", "2");
  const UpdateResult result = Update();
  EXPECT_EQ(result.outcome, RunOutcome::Updated);
  EXPECT_TRUE(result.reachedService);
  EXPECT_EQ(result.next, NextAction::RemoveCard);
  EXPECT_EQ(result.filesDownloaded, 2);
  EXPECT_EQ(result.bytesDownloaded, 5 + 3000);
  EXPECT_EQ(result.logsUploaded, 2);
  EXPECT_FALSE(fs::exists(card / "logs"));
  // The step comes once, after the upload and before the first file.
  const auto events = details.Events();
  const auto logs = std::find_if(events.begin(), events.end(), [](const RunEvent& e) { return e.step == RunStep::LogsUploaded; });
  ASSERT_NE(logs, events.end());
  EXPECT_EQ(logs->count, 2);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const RunEvent& e) { return e.step == RunStep::LogsUploaded; }), 1);
  const auto firstFile = std::find_if(events.begin(), events.end(), [](const RunEvent& e) { return e.step == RunStep::FileStarted; });
  EXPECT_LT(logs - events.begin(), firstFile - events.begin());
}

TEST_F(RunReportTest, LogsTheServiceRefusedAreNotCountedNorAnnounced) {
  ServeList({{"a.bin", "first"}});
  server.Post("/script/logsetdir.php", LocalHttpServer::Reply("OK"));
  server.Post("/script/logupload.php", [](const LocalHttpServer::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content("busy", "text/plain");
  });
  WriteFile(card / "logs" / "one.log", "1");
  WriteFile(card / "logs" / "sub" / "two.log", "2");
  const UpdateResult result = Update();
  EXPECT_EQ(result.outcome, RunOutcome::Updated);
  EXPECT_EQ(result.logsUploaded, 0);
  EXPECT_TRUE(fs::exists(card / "logs" / "one.log"));
  EXPECT_TRUE(fs::exists(card / "logs" / "sub" / "two.log"));
  for (const auto& e : details.Events()) EXPECT_NE(e.step, RunStep::LogsUploaded);
  // But they are said to stay, and why.
  const std::wstring line = L"2 log files were not taken by the service and stay on the card: " +
                            server.WideUrl("/script/logupload.php") + L" answered with HTTP status 503\r\n";
  EXPECT_NE(details.StatusText().find(line), std::wstring::npos) << text::ToUtf8(details.StatusText());
}

TEST_F(RunReportTest, ALogWhoseUploadBrokeOffStaysAndSaysWhy) {
  ServeList({{"a.bin", "first"}});
  WriteFile(card / "logs" / "one.log", "1");
  server.Post("/script/logupload.php", server.Stall("O", 2, 0ms));  // the answer breaks off
  EXPECT_EQ(Update().outcome, RunOutcome::Updated);
  EXPECT_TRUE(fs::exists(card / "logs" / "one.log"));
  const std::wstring status = details.StatusText();
  const std::wstring line =
      L"1 log file was not taken by the service and stays on the card: " + server.WideUrl("/script/logupload.php") + L": ";
  const std::size_t at = status.find(line);
  ASSERT_NE(at, std::wstring::npos) << text::ToUtf8(status);
  EXPECT_GT(status.find(L"\r\n", at), at + line.size()) << "libcurl's words follow";
}

// Outside input is refused, never thrown; should a fault of the program
// throw all the same, the run ends with a box instead of the process.
TEST_F(RunReportTest, AFaultOfTheProgramEndsTheRunWithAnInternalError) {
  RunContext run(Job(), details, host);
  EXPECT_EQ(GuardedRun(run, [] { return 7; }, -1), 7);
  EXPECT_TRUE(details.Boxes().empty());
  EXPECT_EQ(GuardedRun(run, []() -> int { throw std::length_error("vector::reserve"); }, -1), -1);
  EXPECT_EQ(GuardedRun(run, []() -> int { throw 42; }, -1), -1);
  EXPECT_EQ(Said(), (std::vector<std::wstring>{L"Internal Error #1", L"Internal Error #1"}));
  const auto boxes = details.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].detail.kind, FailureKind::Internal);
  EXPECT_EQ(boxes[0].detail.cause.english, L"vector::reserve");
  EXPECT_EQ(boxes[1].detail.cause.english, L"an exception of unknown type");
}

TEST_F(RunReportTest, WrongCredentialsAreTold) {
  server.Post("/script/update.php", LocalHttpServer::Reply("I-"));
  const UpdateResult result = Update();
  EXPECT_TRUE(result.reachedService);
  EXPECT_EQ(result.next, NextAction::EnterCredentials);
  EXPECT_EQ(result.outcome, RunOutcome::Failed);
  EXPECT_EQ(Said(), std::vector<std::wstring>{L"Incorrect serial number or password"});
}

TEST_F(RunReportTest, FileTransfersReportEachFilesBytesAgainstItsSize) {
  const std::vector<ListEntry> entries{{"small.bin", "tiny"}, {"big.bin", std::string(3 << 20, 'x')}};
  ServeList(entries);
  EXPECT_EQ(Update().outcome, RunOutcome::Updated);
  const auto transfers = details.Transfers();
  ASSERT_FALSE(transfers.empty());
  std::int64_t last = -1;
  int lastFile = 0;
  for (const auto& t : transfers) {
    ASSERT_GE(t.fileNumber, 1);
    ASSERT_LE(t.fileNumber, 2);
    const auto& entry = entries[static_cast<std::size_t>(t.fileNumber - 1)];
    EXPECT_EQ(t.fileCount, 2);
    EXPECT_EQ(text::ToUtf8(t.path), entry.path);
    EXPECT_EQ(t.size, static_cast<std::int64_t>(entry.contents.size()));
    EXPECT_GE(t.received, 0);
    EXPECT_LE(t.received, t.size);
    if (t.fileNumber != lastFile) last = -1;
    EXPECT_GE(t.received, last);  // never goes back within a file
    last = t.received;
    lastFile = t.fileNumber;
  }
  EXPECT_EQ(transfers.front().fileNumber, 1);
  EXPECT_EQ(transfers.back().fileNumber, 2);
  // The big file is seen on its way, not only at its end.
  EXPECT_TRUE(std::any_of(transfers.begin(), transfers.end(), [](const FileTransferStatus& t) {
    return t.fileNumber == 2 && t.received > 0 && t.received < t.size;
  }));
}

TEST_F(RunReportTest, AStalledFileKeepsReportingAndItsFailureNamesTheTransfer) {
  ServeList({{"a.bin", std::string(1000, 'a')}});
  server.Post("/script/get.php", [stall = server.Stall("BFpart", 1002, 3s)](const LocalHttpServer::Request& req,
                                                                             httplib::Response& res) {
    if (req.body == "f=-1") {
      res.set_content("OK", "text/plain");
    } else {
      stall(req, res);
    }
  });
  EXPECT_EQ(Update().outcome, RunOutcome::Failed);
  // While nothing arrives the same count keeps coming, so a stall shows.
  const auto transfers = details.Transfers();
  const auto stalled = std::count_if(transfers.begin(), transfers.end(),
                                     [](const FileTransferStatus& t) { return t.received == 4; });
  EXPECT_GE(stalled, 2) << transfers.size() << " reports";
  EXPECT_EQ(Said(), (std::vector<std::wstring>{L"Download cannot be completed (1)", L"Update failed"}));
  const FailureDetail detail = OnlyDetail();
  EXPECT_EQ(detail.kind, FailureKind::Transfer);
  EXPECT_EQ(detail.subject, server.WideUrl("/script/get.php"));
  EXPECT_FALSE(detail.cause.english.empty());
}

// A check: the update's request, then only the closing request; nothing on
// the card changes, logs and leftovers of a killed run included.
TEST_F(RunReportTest, ACheckListsWhatWouldBeDownloadedAndWritesNothing) {
  const std::vector<ListEntry> entries{{"same.bin", "same"},
                                       {"sub\\changed.bin", "new contents"},
                                       {"missing.bin", std::string(700, 'm')},
                                       {"byname.bin", "unit's own", 1}};
  ServeList(entries);
  server.Post("/script/logsetdir.php", LocalHttpServer::Reply("OK"));
  server.Post("/script/logupload.php", LocalHttpServer::Reply("OK"));
  WriteFile(card / "same.bin", "same");
  WriteFile(card / "sub" / "changed.bin", "old");
  WriteFile(card / "byname.bin", "unit's own");
  WriteFile(card / "logs" / "2026" / "one.log", "log");
  WriteFile(card / "sub" / ".changed.bin.kr7314-999999999-7-abc.tmp", "left by a killed run");
  const auto before = TreeOf(card);

  const UpdateResult result = Update(/*checkOnly=*/true, /*batch=*/false);
  EXPECT_EQ(result.outcome, RunOutcome::Checked);
  EXPECT_EQ(result.next, NextAction::Update);
  EXPECT_TRUE(result.reachedService);
  EXPECT_EQ(result.filesDownloaded, 0);
  EXPECT_EQ(result.logsUploaded, 0);
  ASSERT_EQ(result.planned.size(), 3u);
  EXPECT_EQ(result.planned[0].path, L"sub\\changed.bin");
  EXPECT_EQ(result.planned[0].size, 12);
  EXPECT_EQ(result.planned[1].path, L"missing.bin");
  EXPECT_EQ(result.planned[1].size, 700);
  EXPECT_EQ(result.planned[2].path, L"byname.bin");  // checked against ver.dat, and there is none
  EXPECT_EQ(TreeOf(card), before);
  EXPECT_TRUE(Said().empty());
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/script/update.php", "/script/get.php"}));
  EXPECT_EQ(BodiesTo("/script/get.php"), std::vector<std::string>{"f=-1"});
  EXPECT_EQ(BodiesTo("/script/update.php"),
            std::vector<std::string>{"serial=123456789&pwd=secret&notify=1&clientversion=306"});

  // Once the card is current, the check finds nothing to do.
  details.Clear();
  Update(false, true);
  const auto updated = TreeOf(card);
  server.ClearRequests();
  const UpdateResult current = Update(/*checkOnly=*/true);
  EXPECT_EQ(current.outcome, RunOutcome::Checked);
  EXPECT_EQ(current.next, NextAction::None);
  EXPECT_TRUE(current.planned.empty());
  EXPECT_EQ(TreeOf(card), updated);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/script/update.php", "/script/get.php"}));
}

TEST_F(RunReportTest, ACheckActsOnNoOtherVerdict) {
  server.Get("/client/kr7314", LocalHttpServer::Reply("new client"));
  struct Case {
    std::string answer;
    RunOutcome outcome;
    NextAction next;
    std::vector<std::wstring> messages;
  } cases[] = {
      {"Client Update: " + server.Url("/client/kr7314"), RunOutcome::Checked, NextAction::UpdateClient, {}},
      {"U-", RunOutcome::Checked, NextAction::Register, {}},
      {"P-", RunOutcome::Checked, NextAction::Register, {}},
      {"I-", RunOutcome::Failed, NextAction::EnterCredentials, {L"Incorrect serial number or password"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    server.Post("/script/update.php", LocalHttpServer::Reply(c.answer));
    server.ClearRequests();
    details.Clear();
    const auto before = TreeOf(card);
    const UpdateResult result = Update(/*checkOnly=*/true, /*batch=*/false);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.next, c.next);
    EXPECT_EQ(Said(), c.messages);
    EXPECT_TRUE(host.OpenedDialogs().empty());
    EXPECT_EQ(Paths(), std::vector<std::string>{"/script/update.php"});
    EXPECT_EQ(TreeOf(card), before);
  }
}

TEST_F(RunReportTest, ACheckRefusesAListedPathAsTheUpdateDoes) {
  ServeList({{"ok.bin", "fine"}, {"..\\x.bin", "escaped"}});
  const auto before = TreeOf(card);
  const UpdateResult result = Update(/*checkOnly=*/true);
  EXPECT_EQ(result.outcome, RunOutcome::Failed);
  EXPECT_EQ(Said(), (std::vector<std::wstring>{L"Cannot create file (2)", L"Update failed"}));
  EXPECT_EQ(BodiesTo("/script/get.php"), std::vector<std::string>{"f=-1"});
  EXPECT_EQ(TreeOf(card), before);
}

}  // namespace

}  // namespace kr7314
