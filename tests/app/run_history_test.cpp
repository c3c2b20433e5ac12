#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/CommandLine.h"
#include "app/HistoryTable.h"
#include "app/RunHistory.h"
#include "app/Usage.h"
#include "base/MessageCatalogue.h"
#include "base/Text.h"
#include "tests/support/PeakMemory.h"

namespace kr7314 {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr wchar_t kPassword[] = L"Qz7#history-secret";

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

class RunHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::temp_directory_path() /
           ("kr7314-history-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(base);
    card = base / "card";
    fs::create_directories(card);
    job.serialNumber = L"123456789";
    job.password = kPassword;
  }
  void TearDown() override { fs::remove_all(base); }

  fs::path base;
  fs::path card;
  WorkerJob job;
};

TEST_F(RunHistoryTest, ALineHoldsTheRunsFieldsInOrder) {
  UpdateResult result;
  result.reachedService = true;
  result.outcome = RunOutcome::Updated;
  result.filesDownloaded = 3;
  result.bytesDownloaded = 5'000'000'000;
  result.logsUploaded = 2;
  result.cardState = CardState::Updated;
  const auto when = sys_days{2026y / 12 / 17} + 14h + 5min + 9s + 700ms;
  const std::string line = RunHistoryLine(card, job, result, when);
  const std::vector<std::string> expected = {
      "time=2026-12-17T14:05:09Z",
      "card=" + text::PathToUtf8(fs::canonical(card)),
      "serial=123456789",
      "outcome=updated",
      "files=3",
      "bytes=5000000000",
      "logs=2",
      "state=updated",
  };
  EXPECT_EQ(Split(line, '\t'), expected);
  // A run that changed the card and did not complete is on record as such.
  result.outcome = RunOutcome::Failed;
  result.cardState = CardState::PartlyUpdated;
  EXPECT_EQ(Split(RunHistoryLine(card, job, result, when), '\t').back(), "state=partly-updated");
  const auto record = ParseRunHistoryLine(RunHistoryLine(card, job, result, when));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, "partly-updated");
  EXPECT_EQ(record->outcome, "failed");
}

// Lines written before the card's state was recorded still read, with no state.
TEST_F(RunHistoryTest, EarlierLinesWithoutTheStateStillRead) {
  const auto record = ParseRunHistoryLine(
      "time=2026-12-17T14:05:09Z\tcard=/media/card\tserial=1\toutcome=updated\tfiles=3\tbytes=10\tlogs=2");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->outcome, "updated");
  EXPECT_EQ(record->logs, 2);
  EXPECT_EQ(record->state, "");
  // Six fields, or a ninth, are no record.
  EXPECT_FALSE(ParseRunHistoryLine("time=t\tcard=c\tserial=1\toutcome=updated\tfiles=3\tbytes=10"));
  EXPECT_FALSE(ParseRunHistoryLine(
      "time=t\tcard=c\tserial=1\toutcome=updated\tfiles=3\tbytes=10\tlogs=2\tstate=updated\tmore=1"));
}

// A check downloads nothing: its line counts what it found to download.
TEST_F(RunHistoryTest, ACheckRecordsTheFilesAndBytesItFound) {
  UpdateResult result;
  result.reachedService = true;
  result.outcome = RunOutcome::Checked;
  result.next = NextAction::Update;
  result.planned = {{L"a.bin", 1000}, {L"sub\\b.bin", 24}};
  job.checkOnly = true;
  const auto fields = Split(RunHistoryLine(card, job, result, system_clock::now()), '\t');
  EXPECT_EQ(fields.at(3), "outcome=checked");
  EXPECT_EQ(fields.at(4), "files=2");
  EXPECT_EQ(fields.at(5), "bytes=1024");
}

// What --history reads back is what was written, escapes undone; lines that
// are no record are passed over, and only the last N are kept.
TEST_F(RunHistoryTest, TheLastRunsAreReadBackAsTheyWereWritten) {
  const fs::path file = base / "history.log";
  job.serialNumber = L"12\t34%5";
  for (int i = 1; i <= 4; ++i) {
    UpdateResult result;
    result.reachedService = true;
    result.outcome = RunOutcome::Updated;
    result.filesDownloaded = i;
    result.bytesDownloaded = std::int64_t{i} << 32;
    result.logsUploaded = 10 + i;
    ASSERT_TRUE(AppendRunHistory(card, job, result, file));
  }
  {
    std::ofstream more(file, std::ios::binary | std::ios::app);
    more << "not a record\n" << "time=x\tcard=y\n" << "time=x\tcard=y\tserial=z\toutcome=failed\tfiles=1\tbytes=2\tlogs=x\n";
  }
  const std::vector<RunRecord> last = ReadRunHistory(file, 2);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].files, 3);
  EXPECT_EQ(last[1].files, 4);
  EXPECT_EQ(last[1].bytes, std::int64_t{4} << 32);
  EXPECT_EQ(last[1].logs, 14);
  EXPECT_EQ(last[1].serial, "12\t34%5");
  EXPECT_EQ(last[1].outcome, "updated");
  EXPECT_EQ(last[1].card, text::PathToUtf8(fs::canonical(card)));
  EXPECT_EQ(last[1].time.size(), 20u);
  EXPECT_EQ(ReadRunHistory(file, 100).size(), 4u);
  EXPECT_TRUE(ReadRunHistory(base / "missing.log", 20).empty());
}

TEST_F(RunHistoryTest, ValuesCannotSplitALineOrAddAField) {
  job.serialNumber = L"12\t34\n5%\\";
  UpdateResult result;
  const std::string line = RunHistoryLine(card, job, result, system_clock::now());
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(Split(line, '\t').size(), 8u);
  EXPECT_EQ(Split(line, '\t').at(2), "serial=12%0934%0A5%25\\");
}

TEST_F(RunHistoryTest, RunsThatReachedTheServiceAppendWithoutThePassword) {
  const fs::path file = base / "state" / "kr7314" / "history.log";
  UpdateResult offline;  // never reached the service: nothing to record
  EXPECT_FALSE(AppendRunHistory(card, job, offline, file));
  EXPECT_FALSE(fs::exists(file));

  UpdateResult first;
  first.reachedService = true;
  first.outcome = RunOutcome::UpToDate;
  UpdateResult second = first;
  second.outcome = RunOutcome::Failed;
  ASSERT_TRUE(AppendRunHistory(card, job, first, file));
  ASSERT_TRUE(AppendRunHistory(card, job, second, file));
  const std::string all = Read(file);
  const auto lines = Split(all, '\n');
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("outcome=up-to-date"), std::string::npos);
  EXPECT_NE(lines[1].find("outcome=failed"), std::string::npos);
  EXPECT_EQ(all.find("Qz7#history-secret"), std::string::npos);
  EXPECT_EQ(all.find("history-secret"), std::string::npos);
  for (const auto& line : lines) EXPECT_EQ(Split(line, '\t').size(), 8u);
#ifndef _WIN32
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(RunHistoryTest, AFileThatCannotBeWrittenFailsQuietly) {
  fs::create_directories(base / "blocked");
  UpdateResult result;
  result.reachedService = true;
  // The history's folder is a file: nothing can be made there.
  std::ofstream(base / "blocked" / "state") << "x";
  EXPECT_FALSE(AppendRunHistory(card, job, result, base / "blocked" / "state" / "history.log"));
}

// A history far longer than a block of the backward read: the last runs come
// back exact and in order, however the blocks cut the lines, with CR LF line
// ends and without a line end after the last.
TEST_F(RunHistoryTest, TheLastRunsOfALongHistoryAreReadFromItsEnd) {
  const fs::path file = base / "history.log";
  std::string all;
  for (int i = 1; i <= 3000; ++i) {
    all += "time=2026-12-17T14:05:09Z\tcard=/media/" + std::string(static_cast<std::size_t>(i % 97), 'c') +
           "\tserial=123456789\toutcome=updated\tfiles=" + std::to_string(i) + "\tbytes=1\tlogs=0" +
           (i % 2 ? "\r\n" : "\n");
  }
  all.pop_back();  // the last line ends without its line feed
  std::ofstream(file, std::ios::binary) << all;
  for (const std::size_t count : {std::size_t{1}, std::size_t{700}, std::size_t{2999}, std::size_t{3000},
                                  std::size_t{5000}}) {
    SCOPED_TRACE(count);
    const std::vector<RunRecord> last = ReadRunHistory(file, count);
    ASSERT_EQ(last.size(), std::min<std::size_t>(count, 3000));
    for (std::size_t i = 0; i < last.size(); ++i)
      ASSERT_EQ(last[i].files, static_cast<std::int64_t>(3000 - last.size() + 1 + i)) << i;
  }
}

// Lines no record can be are passed over without being held: a long line
// among the runs, and a huge one (a hole of 1.5 GiB, no disk needed) before
// them, which lies beyond what is read at all.
TEST_F(RunHistoryTest, AHugeLineIsNeitherReadWholeNorHeld) {
  const fs::path file = base / "history.log";
  const std::string record = "time=2026-12-17T14:05:09Z\tcard=/c\tserial=1\toutcome=updated\tfiles=1\tbytes=1\tlogs=0\n";
  {
    std::ofstream out(file, std::ios::binary);
    out << record;
  }
  fs::resize_file(file, (std::uint64_t{3} << 29) + record.size());
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << "\n" << record << std::string(300'000, 'x') << "\n";
    out << std::string(record).replace(record.find("files=1"), 7, "files=2");
  }
  const std::optional<std::uint64_t> resident = testing_support::StartPeakResident();
  const auto started = steady_clock::now();
  const std::vector<RunRecord> last = ReadRunHistory(file, 20);
  EXPECT_LT(steady_clock::now() - started, 20s);
  if (resident) {
    EXPECT_LT(testing_support::PeakResidentGrowth(*resident), std::uint64_t{32} << 20);
  }
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].files, 1);
  EXPECT_EQ(last[1].files, 2);
}

// Whatever stands in the history's place is refused at once: the run (and
// the window or batch run waiting for it) goes on without its record.
TEST_F(RunHistoryTest, OnlyARegularFileIsWrittenOrRead) {
  UpdateResult result;
  result.reachedService = true;
  const fs::path target = base / "elsewhere";
  std::ofstream(target) << "theirs\n";
  std::error_code error;
  fs::create_symlink(target, base / "linked.log", error);
  if (!error) {
    EXPECT_FALSE(AppendRunHistory(card, job, result, base / "linked.log"));
    EXPECT_EQ(Read(target), "theirs\n");
    EXPECT_TRUE(ReadRunHistory(base / "linked.log", 20).empty());
  }
  fs::create_directories(base / "folder.log");
  EXPECT_FALSE(AppendRunHistory(card, job, result, base / "folder.log"));
#ifndef _WIN32
  const fs::path pipe = base / "pipe.log";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // On a thread of its own, so that a fault shows as a failure; the pipe's
  // other end then frees it.
  std::promise<bool> appended;
  auto answer = appended.get_future();
  std::thread([&, done = std::move(appended)]() mutable {
    done.set_value(AppendRunHistory(card, job, result, pipe));
  }).detach();
  const bool answered = answer.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the run waited for a reader of the pipe";
  if (answered) {
    EXPECT_FALSE(answer.get());
  } else {
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    answer.wait_for(10s);
    if (reader >= 0) ::close(reader);
  }
  EXPECT_TRUE(ReadRunHistory(pipe, 20).empty());
#endif
}

TEST(RunHistoryTable, ColumnsLineUpInEitherLanguage) {
  const std::vector<RunRecord> records = {
      {"2026-12-17T14:05:09Z", "/media/card", "123456789", "updated", 3, 5'000'000'000, 2, ""},
      {"2026-12-18T01:00:00Z", "/media/\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89", "987654321", "checked", 12, 1023, 0, ""},
  };
  EXPECT_EQ(RunHistoryTable(records, Catalogue()),
            L"Time (UTC)           Outcome  Files    Bytes  Logs  Serial     Card\n"
            L"2026-12-17 14:05:09  updated      3  4.7 GiB     2  123456789  /media/card\n"
            L"2026-12-18 01:00:00  checked     12   1023 B     0  987654321  /media/カード\n");
  // Japanese headings take two columns a character.
  EXPECT_EQ(RunHistoryTable(records, Catalogue(kLangJapanese)),
            L"日時 (UTC)           結果     ファイル   サイズ  ログ  シリアル番号  カード\n"
            L"2026-12-17 14:05:09  updated         3  4.7 GiB     2  123456789     /media/card\n"
            L"2026-12-18 01:00:00  checked        12   1023 B     0  987654321     /media/カード\n");
}

// A card's serial number, a card path or anything else someone wrote into the
// history reaches the terminal as text: no control sequence is obeyed, and a
// tab or line break cannot add a cell or a row.
TEST(RunHistoryTable, ControlCharactersInValuesAreShownNotObeyed) {
  const std::vector<RunRecord> records = {
      {"2026-12-17T14:05:09Z", "/media/\x1b]0;owned\x07" "card", "\x1b[2J\x1b[31m1\t2\n3\r", "updated\xc2\x9b", 1, 1, 0, ""},
  };
  const std::wstring table = RunHistoryTable(records, Catalogue());
  EXPECT_EQ(table,
            L"Time (UTC)           Outcome      Files  Bytes  Logs  Serial                          Card\n"
            L"2026-12-17 14:05:09  updated\\x9b      1    1 B     0  \\x1b[2J\\x1b[31m1\\x092\\x0a3\\x0d  "
            L"/media/\\x1b]0;owned\\x07card\n");
}

TEST(RunHistoryTable, NoRecordSaysWhereNoneIsYet) {
  const fs::path missing = fs::temp_directory_path() / "kr7314-no-such-history.log";
  EXPECT_EQ(RunHistoryText(missing, 20, Catalogue()), L"No run is recorded in " + missing.wstring() + L" yet.\n");
  EXPECT_EQ(RunHistoryText(std::nullopt, 20, Catalogue()), L"This system names no folder for the run history.\n");
}

// The history is only shown: what asks for a run is refused with it, as a
// usage error naming the option, instead of being dropped in silence.
TEST(RunHistoryOption, OptionsThatAskForARunAreRefusedWithIt) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> refused;
  } cases[] = {
      {{"--history", "--console"}, {"--console"}},
      {{"--check", "--history", "3"}, {"--check"}},
      {{"b", "--history"}, {"b"}},
      {{"--history", "/e", "--manual"}, {"--manual", "e"}},
      {{"--forget-credentials", "--history", "--card", "x"}, {"--forget-credentials", "--card"}},
      {{"--history", "5", "--help"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> refused;
    for (const UsageError& error : ParseProgramOptions(c.args).errors) {
      EXPECT_EQ(error.kind, UsageError::Kind::WithHistory);
      refused.push_back(error.argument);
    }
    EXPECT_EQ(refused, c.refused);
  }
  EXPECT_EQ(UsageErrorLine(Catalogue(), {UsageError::Kind::WithHistory, "--console"}),
            L"kr7314: --history cannot be combined with --console: it only shows the runs recorded "
            L"(see kr7314 --help)");
}

TEST(RunHistoryOption, TakesAnOptionalCountOfRuns) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::size_t> runs;
    std::size_t errors;
  } cases[] = {
      {{"--history"}, 20, 0},
      {{"--history", "5"}, 5, 0},
      {{"--history", "--help"}, 20, 0},  // a following option is no count
      {{"--history", "0"}, 20, 1},
      {{"--history", "5x"}, 20, 1},
      {{"--history", "99999999999999999999"}, 20, 1},
      {{"--console"}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const ProgramOptions options = ParseProgramOptions(c.args);
    EXPECT_EQ(options.historyRuns, c.runs) << ::testing::PrintToString(c.args);
    EXPECT_EQ(options.errors.size(), c.errors) << ::testing::PrintToString(c.args);
  }
}

}  // namespace

}  // namespace kr7314
