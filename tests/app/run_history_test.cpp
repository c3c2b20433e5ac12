#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/RunHistory.h"
#include "base/Text.h"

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
  result.outcome = UpdateOutcome::Completed;
  result.filesDownloaded = 3;
  result.bytesDownloaded = 5'000'000'000;
  result.logsUploaded = 2;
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
  };
  EXPECT_EQ(Split(line, '\t'), expected);
}

TEST_F(RunHistoryTest, OutcomesAreNamedForEveryEnding) {
  struct Case {
    UpdateOutcome outcome;
    bool check;
    const char* name;
  };
  const Case cases[] = {
      {UpdateOutcome::UpToDate, false, "outcome=up-to-date"},  {UpdateOutcome::Completed, false, "outcome=updated"},
      {UpdateOutcome::Failed, false, "outcome=failed"},        {UpdateOutcome::NotUpdated, false, "outcome=not-updated"},
      {UpdateOutcome::UpToDate, true, "outcome=check"},        {UpdateOutcome::Failed, true, "outcome=failed"},
  };
  for (const auto& c : cases) {
    UpdateResult result;
    result.reachedService = true;
    result.outcome = c.outcome;
    job.checkOnly = c.check;
    EXPECT_EQ(Split(RunHistoryLine(card, job, result, system_clock::now()), '\t').at(3), c.name);
  }
}

TEST_F(RunHistoryTest, ValuesCannotSplitALineOrAddAField) {
  job.serialNumber = L"12\t34\n5%\\";
  UpdateResult result;
  const std::string line = RunHistoryLine(card, job, result, system_clock::now());
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(Split(line, '\t').size(), 7u);
  EXPECT_EQ(Split(line, '\t').at(2), "serial=12%0934%0A5%25\\");
}

TEST_F(RunHistoryTest, RunsThatReachedTheServiceAppendWithoutThePassword) {
  const fs::path file = base / "state" / "kr7314" / "history.log";
  UpdateResult offline;  // never reached the service: nothing to record
  EXPECT_FALSE(AppendRunHistory(card, job, offline, file));
  EXPECT_FALSE(fs::exists(file));

  UpdateResult first;
  first.reachedService = true;
  first.outcome = UpdateOutcome::UpToDate;
  UpdateResult second = first;
  second.outcome = UpdateOutcome::Failed;
  ASSERT_TRUE(AppendRunHistory(card, job, first, file));
  ASSERT_TRUE(AppendRunHistory(card, job, second, file));
  const std::string all = Read(file);
  const auto lines = Split(all, '\n');
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("outcome=up-to-date"), std::string::npos);
  EXPECT_NE(lines[1].find("outcome=failed"), std::string::npos);
  EXPECT_EQ(all.find("Qz7#history-secret"), std::string::npos);
  EXPECT_EQ(all.find("history-secret"), std::string::npos);
  for (const auto& line : lines) EXPECT_EQ(Split(line, '\t').size(), 7u);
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

}  // namespace

}  // namespace kr7314
