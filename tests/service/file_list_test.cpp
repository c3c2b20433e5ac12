#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/Text.h"
#include "net/HttpSession.h"
#include "platform/CardFiles.h"
#include "platform/CardPaths.h"
#include "registration/RegistrationFlows.h"
#include "service/FileList.h"
#include "service/Manifest.h"
#include "service/UpdateCheck.h"
#include "tests/support/CardFixture.h"

namespace kr7314 {

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every file below `root` with its contents, by '/' path.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  // Folders are stored under a marker instead of contents, so a folder that appears or vanishes
  // makes two trees differ just as a changed file does.
  std::map<std::string, std::string> tree;
  for (const auto& f : fs::recursive_directory_iterator(root))
    tree[text::PathToUtf8(f.path().lexically_relative(root))] = f.is_regular_file() ? ReadFile(f.path()) : "<folder>";
  return tree;
}

// Positions matter to the tests: d.bin is index 3 and five\e.bin index 4, the one made to fail or
// stall. The entries cover the card's root and one and two folder levels, and c.txt ends in CR LF,
// so its 7 bytes show whether line ends arrive unchanged.
std::vector<ListEntry> FiveFiles() {
  return {{"a.bin", "first file"},
          {"sub\\b.bin", std::string(5000, 'b')},
          {"sub\\deep\\c.txt", "third\r\n"},
          {"d.bin", "fourth"},
          {"five\\e.bin", "fifth"}};
}

class FileListTest : public CardTest {
 protected:
  RunOutcome Run(bool batch = false) {
    const UpdateResult result = RunUpdateNow(batch);
    EXPECT_NE(result.next, NextAction::StartNewClient);
    return result.outcome;
  }
  std::vector<std::string> FileRequests() const { return BodiesTo("/script/get.php"); }
  // Serves a list whose second entry is `path` and checks that it is refused
  // and written nowhere.
  void ExpectRefusedPath(const std::string& path) {
    SCOPED_TRACE(path);
    ServeList({{"ok.bin", "fine"}, {path, "escaped"}});
    server.ClearRequests();
    EXPECT_EQ(Run(true), RunOutcome::Failed);
    const auto messages = Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], L"Cannot create file (2)");
    EXPECT_EQ(messages.back(), L"Update failed");
    EXPECT_TRUE(fs::is_empty(outside / "target"));
    EXPECT_FALSE(fs::exists(card.parent_path() / "x"));
    EXPECT_FALSE(fs::exists("/tmp/x") && ReadFile("/tmp/x") == "escaped");
  }
};

TEST_F(FileListTest, FirstRunDownloadsEverythingAndRecordsTheManifest) {
  const auto entries = FiveFiles();
  ServeList(entries);
  EXPECT_EQ(Run(), RunOutcome::Updated);
  for (const auto& e : entries) {
    std::string path = e.path;
    std::replace(path.begin(), path.end(), '\\', '/');
    EXPECT_EQ(ReadFile(card / path), e.contents) << e.path;
  }
  EXPECT_EQ(FileRequests(), (std::vector<std::string>{"f=0", "f=1", "f=2", "f=3", "f=4", "f=-1"}));
  // ver.dat: the records in list order with little-endian sizes and the digests of the written files.
  EXPECT_EQ(ReadFile(card / "ver.dat"), ManifestBytes(entries));
  EXPECT_TRUE(fs::exists(card / "pass.ini"));
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"Update complete"});
  EXPECT_EQ(host.MessageBoxes()[0].icon, MbIcon::Information);
  // One status line per file, the counter at the number of files.
  const std::wstring status = observer.StatusText();
  EXPECT_NE(status.find(L"Downloading file: sub\\deep\\c.txt - 7 bytes OK\r\n"), std::wstring::npos) << status;
  const auto last = observer.Snapshots().back();
  EXPECT_EQ(last.count, 5);
  EXPECT_EQ(last.total, 5);
  // No temporary file is left behind.
  for (const auto& f : fs::recursive_directory_iterator(card))
    EXPECT_EQ(f.path().filename().string().find(".kr7314-"), std::string::npos) << f.path();
}

TEST_F(FileListTest, CurrentCardSendsOnlyTheClosingRequest) {
  const auto entries = FiveFiles();
  ServeList(entries);
  Run();
  const std::string manifest = ReadFile(card / "ver.dat");
  fs::remove(card / "pass.ini");
  // A run killed while it wrote left a temporary file: the next run removes it.
  const fs::path leftover = card / "five" / ".e.bin.kr7314-999999999-7-abc.tmp";
  WriteFile(leftover, "half a file");
  server.ClearRequests();
  for (bool batch : {false, true}) {
    EXPECT_EQ(Run(batch), RunOutcome::UpToDate);
  }
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(FileRequests(), (std::vector<std::string>{"f=-1", "f=-1"}));
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{
                            L"Update complete", L"Your software is up to date. No update is required at this time"}));
  EXPECT_FALSE(fs::exists(card / "pass.ini"));  // not written when nothing was downloaded
  EXPECT_EQ(ReadFile(card / "ver.dat"), manifest);
}

// Checking the card is a phase of its own: counted in files and in the bytes
// of their sizes, moving inside a big file while it is hashed, and ending at
// the whole; then the downloads, here none.
TEST_F(FileListTest, TheCheckOfTheCardMovesWhileABigFileIsHashed) {
  const std::vector<ListEntry> entries{{"small.bin", "s"}, {"big.bin", std::string(3 << 20, 'b')}};
  ServeList(entries);
  ASSERT_EQ(Run(true), RunOutcome::Updated);
  const std::size_t before = observer.Events().size();
  ASSERT_EQ(Run(true), RunOutcome::UpToDate);
  const auto events = observer.Events();
  std::vector<RunEvent> checks;
  for (std::size_t i = before; i < events.size(); ++i)
    if (events[i].step == RunStep::CheckingCard) checks.push_back(events[i]);
  const std::int64_t whole = 1 + (3 << 20);
  ASSERT_GE(checks.size(), 4u);
  EXPECT_EQ(checks.front().count, 0);
  EXPECT_EQ(checks.front().bytes, 0);
  std::int64_t inside = 0;  // reports within the big file, short of its end
  for (std::size_t k = 0; k < checks.size(); ++k) {
    EXPECT_EQ(checks[k].total, 2);
    EXPECT_EQ(checks[k].totalBytes, whole);
    if (k > 0) {
      EXPECT_GE(checks[k].bytes, checks[k - 1].bytes);
    }
    if (checks[k].count == 1 && checks[k].bytes > 1 && checks[k].bytes < whole) ++inside;
  }
  EXPECT_GE(inside, 5);  // 256 KiB blocks of 3 MiB
  EXPECT_EQ(checks.back().count, 2);
  EXPECT_EQ(checks.back().bytes, whole);
  const auto planned = std::find_if(events.begin() + static_cast<std::ptrdiff_t>(before), events.end(),
                                    [](const RunEvent& e) { return e.step == RunStep::DownloadsPlanned; });
  ASSERT_NE(planned, events.end());
  EXPECT_EQ(planned->count, 0);
  EXPECT_EQ(planned->totalBytes, 0);
}

// Stops the run the first time the check is inside a file's hash.
class CancelInsideTheHash : public RecordingObserver {
 public:
  using RecordingObserver::RecordingObserver;
  RunContext* run = nullptr;
  bool cancelled = false;
  void OnProgress(const RunEvent& event) override {
    RecordingObserver::OnProgress(event);
    if (event.step == RunStep::CheckingCard && event.count == 0 && event.bytes > 0 && run) {
      run->Cancel();
      cancelled = true;
    }
  }
};

// A run cancelled while a big file is hashed ends there: nothing is
// downloaded, no box is shown, the card keeps its copy.
TEST_F(FileListTest, ACancelledCheckEndsTheRunInsideTheHash) {
  const std::string big(8 << 20, 'b');
  ServeList({{"big.bin", big}});
  WriteFile(card / "big.bin", big);
  CancelInsideTheHash watcher(host);
  RunContext run(Job(true), watcher, host);
  watcher.run = &run;
  VerdictRegistration registration;
  EXPECT_EQ(RunUpdate(run, registration).outcome, RunOutcome::Cancelled);
  EXPECT_TRUE(watcher.cancelled);
  for (const std::string& body : BodiesTo("/script/get.php")) EXPECT_EQ(body, "f=-1");
  EXPECT_TRUE(host.MessageBoxes().empty());
  EXPECT_EQ(ReadFile(card / "big.bin"), big);
  EXPECT_FALSE(fs::exists(card / "ver.dat"));
}

// A run stopped after it replaced files left the ver.dat from before them:
// the next run downloads nothing but records the list applied, once.
TEST_F(FileListTest, AStaleManifestIsRecordedWhenEveryFileIsCurrent) {
  const auto entries = FiveFiles();
  const std::string current = ManifestBytes(entries);
  const auto withByte = [&](std::size_t offset) {
    std::string bytes = current;
    bytes[offset] ^= 0x01;
    return bytes;
  };
  constexpr std::size_t kRecord = 284;
  const struct Case {
    const char* name;
    std::optional<std::string> onCard;  // nothing: no ver.dat
  } cases[] = {
      {"a record's tag", withByte(2 * kRecord + 252)},
      {"a record's digest", withByte(4 * kRecord + 268 + 15)},
      {"a record's size", withByte(kRecord + 248)},
      {"the order", current.substr(kRecord, kRecord) + current.substr(0, kRecord) + current.substr(2 * kRecord)},
      {"a missing record", current.substr(0, 4 * kRecord)},
      {"a record more", current + current.substr(0, kRecord)},
      {"a partial record after them", current + "x"},
      {"bytes after the path's end", withByte(3 * kRecord + 200)},
      {"no ver.dat", std::nullopt},
  };
  ServeList(entries);
  ASSERT_EQ(Run(true), RunOutcome::Updated);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(card / "ver.dat");
    fs::remove(card / "pass.ini");
    if (c.onCard) WriteFile(card / "ver.dat", *c.onCard);
    server.ClearRequests();
    const std::size_t shown = host.MessageBoxes().size();
    EXPECT_EQ(Run(), RunOutcome::UpToDate);
    EXPECT_EQ(FileRequests(), std::vector<std::string>{"f=-1"});
    EXPECT_TRUE(ReadFile(card / "ver.dat") == current) << "ver.dat records the list applied";
    EXPECT_TRUE(fs::exists(card / "pass.ini")) << "the credentials saved as after a download";
    const auto messages = Messages();
    EXPECT_EQ(std::vector<std::wstring>(messages.begin() + static_cast<std::ptrdiff_t>(shown), messages.end()),
              std::vector<std::wstring>{L"Your software is up to date. No update is required at this time"});
  }
}

// A hostile card's ver.dat is read only as far as a list reaches: the
// records after 65,535 are never looked at.
TEST_F(FileListTest, VerDatIsReadNoFurtherThanAListReaches) {
  constexpr std::size_t kMostRecords = 65535;
  ListEntry filler{"filler.bin", "x"};
  ListEntry beyond{"beyond.cfg", "the card's own", 1};
  std::string bytes;
  bytes.reserve((kMostRecords + 1) * 284);
  const std::string fillerRecord = Record(filler, false);
  for (std::size_t i = 0; i < kMostRecords; ++i) bytes += fillerRecord;
  bytes += Record(beyond, false);
  WriteFile(card / "ver.dat", bytes);
  const std::optional<Manifest> manifest = Manifest::Load();
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->size(), kMostRecords);

  // The record past the limit would make the card's copy current.
  WriteFile(card / "beyond.cfg", "the card's own");
  ListEntry listed = beyond;
  listed.contents = "list's version";  // the card copy's size, as a current copy needs
  ServeList({listed});
  EXPECT_EQ(Run(true), RunOutcome::Updated);
  EXPECT_EQ(FileRequests(), (std::vector<std::string>{"f=0", "f=-1"}));
}

TEST_F(FileListTest, OnlyTheChangedFileIsDownloadedAgain) {
  const auto entries = FiveFiles();
  ServeList(entries);
  Run();
  WriteFile(card / "sub/deep/c.txt", "third\r\n!");
  WriteFile(card / "d.bin", "FOURTH");  // same size, other contents
  server.ClearRequests();
  EXPECT_EQ(Run(true), RunOutcome::Updated);
  EXPECT_EQ(FileRequests(), (std::vector<std::string>{"f=2", "f=3", "f=-1"}));
  EXPECT_EQ(ReadFile(card / "d.bin"), "fourth");
}

// Deeper than a plain Windows path reaches (260 characters from the drive
// letter on): the listed file is downloaded and found current the next time,
// a log is uploaded and removed with its folders, a stale temporary file is
// cleaned up. The tree is made and read through the card's own calls, as a
// plain path would fail there on Windows.
TEST_F(FileListTest, AFileALogAndALeftoverDeeperThanAPlainWindowsPathAreHandled) {
  // Four folders of 55 characters: 232 bytes of the 247 a list entry holds.
  std::vector<std::string> folders;
  std::string listed;
  for (char c : {'p', 'q', 'r', 's'}) {
    folders.push_back(std::string(54, c) + "1");
    listed += folders.back() + "\\";
  }
  listed += "deep.bin";
  ASSERT_LT(listed.size(), 248u);
  ServeList({{listed, "deep contents"}, {"a.bin", "shallow"}});
  server.Post("/script/logsetdir.php", LocalHttpServer::Reply("OK"));
  server.Post("/script/logupload.php", LocalHttpServer::Reply("OK"));
  const auto read = [](const fs::path& path) { return ReadFile(CardSystemPath(path)); };
  std::string separated = listed;
  std::replace(separated.begin(), separated.end(), '\\', '/');
  const fs::path deep = card / text::PathFromUtf8(separated);
#ifdef _WIN32
  ASSERT_GT(deep.native().size(), 260u) << "not deep enough to need the long form";
#endif

  EXPECT_EQ(Run(true), RunOutcome::Updated);
  EXPECT_EQ(read(deep), "deep contents");
  EXPECT_EQ(FileRequests(), (std::vector<std::string>{"f=0", "f=1", "f=-1"}));

  server.ClearRequests();
  EXPECT_EQ(Run(true), RunOutcome::UpToDate) << "the deep copy's size and digest read back";
  EXPECT_EQ(FileRequests(), (std::vector<std::string>{"f=-1"}));

  // A log and a killed run's temporary file, deeper still.
  std::vector<std::string> logFolders = {"logs"};
  for (char c : {'t', 'u', 'v', 'w', 'x'}) logFolders.push_back(std::string(60, c));
  ASSERT_EQ(EnsureCardFolders(logFolders), CardWriteResult::Ok);
  ASSERT_EQ(WriteCardFile(logFolders, "deep.log", "log line"), CardWriteResult::Ok);
  ASSERT_EQ(WriteCardFile(folders, ".deep.bin.kr7314-999999999-1-2.tmp", "half"), CardWriteResult::Ok);
  server.ClearRequests();
  EXPECT_EQ(Run(true), RunOutcome::UpToDate);
  std::vector<std::string> uploaded;
  for (const auto& r : server.Requests())
    if (const auto* part = r.FindPart("file"); r.path == "/script/logupload.php" && part)
      uploaded.push_back(part->filename + ":" + part->content);
  EXPECT_EQ(uploaded, std::vector<std::string>{"deep.log:log line"});
  EXPECT_EQ(CardEntryOf(card / "logs").type, CardEntryType::Missing) << "the log and its folders removed";
  EXPECT_EQ(CardEntryOf(card / "logs").error, std::error_code());
  std::error_code listError;
  const auto left = ListCardFolder(deep.parent_path(), listError);
  ASSERT_FALSE(listError) << listError.message();
  ASSERT_EQ(left.size(), 1u) << "the stale temporary file removed";
  EXPECT_EQ(left[0].path.filename(), fs::path("deep.bin"));
  EXPECT_EQ(read(deep), "deep contents");
  // What a plain path could not remove at the end of the test.
  std::error_code removeError;
  for (fs::path p = deep; p != card; p = p.parent_path()) RemoveCardEntry(p, removeError);
}

TEST_F(FileListTest, ManifestFlaggedEntriesAreCheckedAgainstVerDat) {
  // The list's digest of a flagged entry is never consulted: the card's copy
  // is compared with the record in ver.dat, found by base name alone.
  ListEntry flagged{"data\\map.dat", "map v1", 1, std::string(15, 'A')};
  ListEntry plain{"plain.bin", "plain"};
  WriteFile(card / "data/map.dat", "card's own map");
  WriteFile(card / "plain.bin", "plain");
  ListEntry record = flagged;
  record.path = "map.dat";
  record.contents = "card's own map";
  WriteFile(card / "ver.dat", ManifestBytes({ListEntry{"unrelated", "x"}, record}));
  flagged.contents = std::string(14, '?');  // the list: same size as the card's copy, another digest
  ServeList({flagged, plain});
  EXPECT_EQ(Run(), RunOutcome::UpToDate);
  EXPECT_EQ(FileRequests(), (std::vector<std::string>{"f=-1"}));

  // The tag must match too; a changed tag downloads the file.
  flagged.tag = std::string(15, 'B');
  ServeList({flagged, plain});
  server.ClearRequests();
  EXPECT_EQ(Run(true), RunOutcome::Updated);
  EXPECT_EQ(FileRequests(), (std::vector<std::string>{"f=0", "f=-1"}));
}

TEST_F(FileListTest, ManifestRecordsTheCardsOwnDigestAndFirstRecordWins) {
  ListEntry flagged{"x\\cfg.ini", "from card", 1, std::string(15, 'T')};
  WriteFile(card / "x/cfg.ini", "from card");
  ListEntry byBase = flagged;
  byBase.path = "cfg.ini";
  ListEntry byFullPathLater = flagged;
  byFullPathLater.contents = "other";
  // The first record matching by either name is the only one considered.
  WriteFile(card / "ver.dat", ManifestBytes({byBase, byFullPathLater}));
  ListEntry listed = flagged;
  listed.contents = "xxxx xxxx";  // same size as the card's copy
  ListEntry other{"new.bin", "new"};
  ServeList({listed, other});
  EXPECT_EQ(Run(true), RunOutcome::Updated);
  EXPECT_EQ(FileRequests(), (std::vector<std::string>{"f=1", "f=-1"}));
  // ver.dat now holds the card's digest for the flagged entry.
  const std::string manifest = ReadFile(card / "ver.dat");
  ASSERT_EQ(manifest.size(), 2 * 284u);
  const auto md5 = Md5Of("from card");
  EXPECT_EQ(manifest.substr(268, 16), std::string(md5.begin(), md5.end()));
}

TEST_F(FileListTest, ListLengthChecks) {
  struct Case {
    std::string answer;
    const wchar_t* message;
  };
  std::string ok = ListAnswer({{"a", "x"}});
  ok[1] = '\xFF';  // byte 1 may hold anything
  const Case cases[] = {
      {ok.substr(0, 29), L"Invalid Response from server"},
      {ok + "z", L"Invalid Response from server (#2)"},
      {ok.substr(0, 287), L"Invalid Response from server (#2)"},
      {std::string("L\0\0\0", 4) + std::string(26, '\0'), L"Invalid Response from server (#2)"},
  };
  for (const auto& c : cases) {
    server.Post("/script/update.php", LocalHttpServer::Reply(c.answer));
    server.ClearRequests();
    EXPECT_EQ(Run(), RunOutcome::Failed);
    EXPECT_EQ(Messages().back(), c.message);
    EXPECT_EQ(host.MessageBoxes().back().icon, MbIcon::Warning);
    EXPECT_TRUE(FileRequests().empty()) << "no closing request after a bad list";
  }
  ServeList({{"a", "x"}});
  server.Post("/script/update.php", LocalHttpServer::Reply(ok));
  EXPECT_EQ(Run(true), RunOutcome::Updated);
}

TEST_F(FileListTest, DownloadFailuresStopTheRunAndKeepTheOldManifest) {
  struct Case {
    const char* name;
    std::function<void(FileListTest&)> prepare;  // makes the fifth entry fail
    const wchar_t* message;
  };
  auto serveFifth = [](FileListTest& t, LocalHttpServer::Handler fifth) {
    const auto entries = FiveFiles();
    t.ServeList(entries);
    t.server.Post("/script/get.php", [entries, fifth](const LocalHttpServer::Request& req, httplib::Response& res) {
      const int index = std::atoi(req.body.c_str() + 2);
      if (index == 4) return fifth(req, res);
      if (index == -1) return res.set_content("OK", "text/plain");
      res.set_content("BF" + entries[static_cast<std::size_t>(index)].contents, "application/octet-stream");
    });
  };
  const Case cases[] = {
      {"transfer", [&](FileListTest& t) { serveFifth(t, t.server.Stall("BFfi", 7, 50ms)); },
       L"Download cannot be completed (1)"},
      {"short", [&](FileListTest& t) { serveFifth(t, LocalHttpServer::Reply("BF")); },
       L"Download cannot be completed (2)"},
      {"marker", [&](FileListTest& t) { serveFifth(t, LocalHttpServer::Reply("XFfifth")); },
       L"Download cannot be completed (3)"},
      {"folder", [&](FileListTest& t) {
         serveFifth(t, LocalHttpServer::Reply("BFfifth"));
         WriteFile(t.card / "five", "a file where the folder should be");
       },
       L"Cannot create file (1005)"},
      {"file", [&](FileListTest& t) {
         serveFifth(t, LocalHttpServer::Reply("BFfifth"));
         fs::create_directories(t.card / "five/e.bin");
       },
       L"Cannot create file (5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::current_path(card.parent_path());  // Windows removes no folder that is a working directory
    fs::remove_all(card);
    fs::create_directories(card);
    fs::current_path(card);
    WriteFile(card / "ver.dat", "old manifest");
    c.prepare(*this);
    server.ClearRequests();
    const std::size_t before = host.MessageBoxes().size();
    EXPECT_EQ(Run(true), RunOutcome::Failed);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), before + 2);
    EXPECT_EQ(messages[before], c.message);
    EXPECT_EQ(messages[before + 1], L"Update failed");  // also in a batch run
    EXPECT_EQ(FileRequests().back(), "f=-1");
    EXPECT_EQ(ReadFile(card / "d.bin"), "fourth");  // files before the failure stay
    EXPECT_EQ(ReadFile(card / "ver.dat"), "old manifest");
    EXPECT_FALSE(fs::exists(card / "pass.ini"));
    // The failed file leaves its line without a line end.
    const std::wstring status = observer.StatusText();
    EXPECT_TRUE(status.ends_with(L"Downloading file: five\\e.bin")) << text::ToUtf8(status);
  }
}

TEST_F(FileListTest, AFileThatDiffersFromTheListNeverReplacesTheCardsCopy) {
  const std::string listed = "the listed contents";
  struct Case {
    const char* name;
    std::uint8_t manifestFlag;
    std::string delivered;
  };
  std::string changed = listed;
  changed[5] ^= 0x01;
  const Case cases[] = {
      {"one byte changed", 0, changed},
      {"one byte short", 0, listed.substr(0, listed.size() - 1)},
      {"one byte long", 0, listed + "!"},
      {"one byte short, checked against ver.dat", 1, listed.substr(0, listed.size() - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(card / "a.bin", "previous");
    WriteFile(card / "ver.dat", "old manifest");
    const std::vector<ListEntry> entries = {{"a.bin", listed, c.manifestFlag}};
    ServeList(entries);
    const std::string delivered = c.delivered;
    server.Post("/script/get.php", [delivered](const LocalHttpServer::Request& req, httplib::Response& res) {
      res.set_content(req.body == "f=-1" ? std::string("OK") : "BF" + delivered, "application/octet-stream");
    });
    server.ClearRequests();
    const std::size_t before = host.MessageBoxes().size();
    EXPECT_EQ(Run(true), RunOutcome::Failed);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), before + 2);
    EXPECT_EQ(messages[before], L"Download cannot be completed (3)");
    EXPECT_EQ(messages[before + 1], L"Update failed");
    EXPECT_EQ(FileRequests().back(), "f=-1");
    EXPECT_EQ(ReadFile(card / "a.bin"), "previous");
    EXPECT_EQ(ReadFile(card / "ver.dat"), "old manifest");
    EXPECT_FALSE(fs::exists(card / "pass.ini"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(card)) names.push_back(text::PathToUtf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "ver.dat"})) << "no temporary file left";
  }
}

TEST_F(FileListTest, AFileCheckedAgainstVerDatMayDifferFromTheListAndIsRecordedAsWritten) {
  const std::string listed = "the listed contents";
  const std::string ownCopy = "this unit's contents";
  const std::string delivered = ownCopy.substr(0, listed.size());  // the list's size, other bytes
  ASSERT_NE(delivered, listed);
  ServeList({{"unit.cfg", listed, 1}});
  server.Post("/script/get.php", [delivered](const LocalHttpServer::Request& req, httplib::Response& res) {
    res.set_content(req.body == "f=-1" ? std::string("OK") : "BF" + delivered, "application/octet-stream");
  });
  EXPECT_EQ(Run(true), RunOutcome::Updated);
  EXPECT_EQ(ReadFile(card / "unit.cfg"), delivered);
  const std::string manifest = ReadFile(card / "ver.dat");
  ASSERT_EQ(manifest.size(), 284u);
  const auto digest = Md5Of(delivered);
  EXPECT_EQ(manifest.substr(268, 16), std::string(digest.begin(), digest.end())) << "the bytes written, not the list's";
}

TEST_F(FileListTest, PathsNeverLeaveTheCard) {
  fs::create_directories(outside / "target");
  for (const char* path : {"..\\x", "a\\..\\..\\x", "/tmp/x", "\\x", "C:\\x", "a\\\\x", "a\\", "..", "a/../../x", "."})
    ExpectRefusedPath(path);
  // A path field without its zero byte is refused as well.
  ServeList({{std::string(248, 'n'), "long", 0, std::string(15, 'T'), false}});
  EXPECT_EQ(Run(true), RunOutcome::Failed);
  EXPECT_EQ(Messages()[Messages().size() - 2], L"Cannot create file (1)");
}

TEST_F(FileListTest, EntriesNamingWhatTheClientManagesAreRefusedBeforeAnythingIsWritten) {
  // The card as a client leaves it: its program, a waiting new one, the manifest, the credentials.
  for (const char* name : {"kr7314", "kr7314.exe", "new_kr7314", "pass.ini", "ver.dat"})
    WriteFile(card / name, std::string("own ") + name);
  WriteFile(card / "ok.bin", "fine");  // current: the refused entry comes second
  const auto before = TreeOf(card);
  for (const char* path : {"kr7314", "KR7314.EXE", "pass.ini", "Ver.Dat", "new_kr7314", "NEW_KR~1.EXE",
                           ".ok.bin.kr7314-4242-0-1f.tmp", "sub\\esc\x1B[2J.bin", "\xFF.bin", "sub\\\xFF\\a.bin"}) {
    SCOPED_TRACE(path);
    ServeList({{"ok.bin", "fine"}, {path, "an unsigned replacement"}});
    server.ClearRequests();
    const std::size_t shown = host.MessageBoxes().size();
    EXPECT_EQ(Run(true), RunOutcome::Failed);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), shown + 2);
    EXPECT_EQ(messages[shown], L"Cannot create file (2)");
    EXPECT_EQ(messages[shown + 1], L"Update failed");
    EXPECT_EQ(FileRequests(), std::vector<std::string>{"f=-1"}) << "the refused entry is never requested";
    EXPECT_EQ(TreeOf(card), before);
  }
}

TEST_F(FileListTest, APipeAtAListedPathIsNeverOpenedAndTheDownloadReplacesIt) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows makes no named pipes in a folder of the card";
#else
  ASSERT_EQ(::mkfifo("a.bin", 0644), 0);
  ServeList({{"a.bin", "the listed file"}, {"b.bin", "second"}});
  const auto run = NewRun(Job(true));
  VerdictRegistration registration;
  auto done = std::async(std::launch::async, [&] { return RunUpdate(*run, registration); });
  const bool ended = done.wait_for(10s) == std::future_status::ready;
  if (!ended) {
    // A reader waits in open() for a writer: give it one so that the test can end.
    run->Cancel();
    for (int attempt = 0; attempt < 100 && done.wait_for(0s) != std::future_status::ready; ++attempt) {
      const int writer = ::open("a.bin", O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      std::this_thread::sleep_for(100ms);
    }
  }
  ASSERT_TRUE(ended) << "the run hung on the pipe";
  EXPECT_EQ(done.get().outcome, RunOutcome::Updated);
  EXPECT_EQ(FileRequests(), (std::vector<std::string>{"f=0", "f=1", "f=-1"}));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(card / "a.bin")));
  EXPECT_EQ(ReadFile(card / "a.bin"), "the listed file");
#endif
}

TEST_F(FileListTest, PathsThroughALinkNeverLeaveTheCard) {
  fs::create_directories(outside / "target");
  if (const std::string refused = MakeSymlink(outside / "target", card / "link"); !refused.empty())
    GTEST_SKIP() << "this system makes no symbolic links: " << refused;
  // The second path also needs a new folder. Making it through the link would leave "deeper" in
  // outside/target, which the check for an empty folder would notice.
  for (const char* path : {"link\\x", "link\\deeper\\x"}) ExpectRefusedPath(path);
}

TEST_F(FileListTest, ReplacingAFileDoesNotFollowALinkAtItsName) {
  WriteFile(outside / "victim", "keep me");
  if (const std::string refused = MakeSymlink(outside / "victim", card / "a.bin"); !refused.empty())
    GTEST_SKIP() << "this system makes no symbolic links: " << refused;
  ServeList({{"a.bin", "new contents"}});
  EXPECT_EQ(Run(true), RunOutcome::Updated);
  EXPECT_EQ(ReadFile(outside / "victim"), "keep me");
  EXPECT_FALSE(fs::is_symlink(card / "a.bin"));
  EXPECT_EQ(ReadFile(card / "a.bin"), "new contents");
}

TEST_F(FileListTest, CancelledDownloadLeavesNoPartialFileAndShowsNothing) {
  const auto entries = FiveFiles();
  ServeList(entries);
  // The fifth file's answer announces its listed size and stalls after part
  // of it: a longer announcement would end the transfer with its own message
  // before the cancel could.
  const std::size_t fifthAnswer = 2 + entries[4].contents.size();
  server.Post("/script/get.php", [entries, stall = server.Stall("BFfif", fifthAnswer, 20s)](
                                     const LocalHttpServer::Request& req, httplib::Response& res) {
    const int index = std::atoi(req.body.c_str() + 2);
    if (index == 4) return stall(req, res);
    if (index == -1) return res.set_content("OK", "text/plain");
    res.set_content("BF" + entries[static_cast<std::size_t>(index)].contents, "application/octet-stream");
  });
  WriteFile(card / "ver.dat", "old manifest");
  const auto run = NewRun(Job(true));
  VerdictRegistration registration;
  auto done = std::async(std::launch::async, [&] { return RunUpdate(*run, registration); });
  ASSERT_TRUE(server.WaitForRequests(6, 5s));  // the update and the first five files
  run->Cancel();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(done.get().outcome, RunOutcome::Cancelled);
  EXPECT_TRUE(host.MessageBoxes().empty());
  EXPECT_FALSE(fs::exists(card / "five/e.bin"));
  EXPECT_EQ(ReadFile(card / "ver.dat"), "old manifest");
  EXPECT_FALSE(fs::exists(card / "pass.ini"));
  for (const auto& f : fs::recursive_directory_iterator(card))
    EXPECT_EQ(f.path().filename().string().find(".kr7314-"), std::string::npos) << f.path();
}

TEST(FileListHelpers, ComputeFileMd5AndCreateParentFolders) {
  const auto dir = fs::temp_directory_path() / ("kr7314-md5-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto saved = fs::current_path();
  fs::current_path(dir);
  const std::string big(3 * 1024 * 1024 + 17, 'q');
  WriteFile("big.bin", big);
  EXPECT_EQ(ComputeFileMd5("big.bin"), Md5Of(big));
  // Told after every block; stopped, it gives nothing.
  std::vector<std::int64_t> told;
  EXPECT_EQ(ComputeFileMd5("big.bin", [&](std::int64_t hashed) {
              told.push_back(hashed);
              return true;
            }),
            Md5Of(big));
  ASSERT_GE(told.size(), 12u);
  EXPECT_EQ(told.front(), 256 << 10);
  EXPECT_EQ(told.back(), static_cast<std::int64_t>(big.size()));
  told.clear();
  EXPECT_EQ(ComputeFileMd5("big.bin", [&](std::int64_t hashed) {
              told.push_back(hashed);
              return told.size() < 2;
            }),
            std::nullopt);
  EXPECT_EQ(told.size(), 2u);
  EXPECT_EQ(ComputeFileMd5("empty.bin"), std::nullopt);
  WriteFile("empty.bin", "");
  EXPECT_EQ(ComputeFileMd5("empty.bin"), Md5Of(""));
  EXPECT_TRUE(CreateParentFolders(L"p\\q\\r.bin"));
  EXPECT_TRUE(fs::is_directory("p/q"));
  EXPECT_FALSE(fs::exists("p/q/r.bin"));
  EXPECT_TRUE(CreateParentFolders(L"root.bin"));
  EXPECT_FALSE(CreateParentFolders(L"..\\x.bin"));
  fs::current_path(saved);
  fs::remove_all(dir);
}

}  // namespace

}  // namespace kr7314
