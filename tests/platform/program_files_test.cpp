/*
 * Checks the calls that rename, delete, start and locate program files. Those that start a program
 * use a small helper, which writes the arguments it received to a file and exits with a requested
 * code, so both directions can be compared. File names and arguments are passed as UTF-8, and the
 * tests use non-ASCII ones to show that they survive.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "platform/ClientFiles.h"
#include "platform/CodeSignature.h"
#include "platform/ProgramFiles.h"
#include "platform/ProgramPath.h"
#include "PlatformTestSupport.h"

namespace kr7314 {

namespace {

namespace fs = std::filesystem;
using testing::InTemporaryFolder;
using testing::ReadAll;
using testing::U8Path;

using ProgramFilesTest = InTemporaryFolder;

// The helper is built next to this suite.
std::string HelperProgram() {
  return text::ToUtf8((fs::path(RunningProgramPath()).parent_path() / KR7314_HELPER_NAME).wstring());
}

// Builds the text the helper should write: one line for each argument, so an empty argument
// becomes a bare newline.
std::string Lines(const std::vector<std::string>& args) {
  std::string lines;
  for (const auto& arg : args) lines += arg + "\n";
  return lines;
}

TEST(ProgramPathTest, IsTheRunningSuitesFileByItsFullPath) {
  const fs::path path(RunningProgramPath());
  EXPECT_TRUE(path.is_absolute()) << path;
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  EXPECT_EQ(ProgramBaseName(path.wstring()), fs::path(KR7314_SUITE_NAME).wstring());
  // Compares the files themselves, so the two paths may be spelled differently.
  EXPECT_TRUE(fs::equivalent(RunningExecutableFile(), path));
}

TEST_F(ProgramFilesTest, RenameNeverReplacesAndDeleteRemoves) {
  const std::string japanese = "\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84.exe";  // 新しい.exe
  { std::ofstream(U8Path(japanese), std::ios::binary) << "new"; }
  { std::ofstream("current.exe", std::ios::binary) << "current"; }

  // A refused rename must leave both files as they were, the source as well as the target.
  EXPECT_FALSE(RenameWithoutReplacing(japanese, "current.exe"));
  EXPECT_EQ(ReadAll("current.exe"), "current");
  EXPECT_EQ(ReadAll(U8Path(japanese)), "new");

  // The order matters: the current program has to give up its name before the new one can take it,
  // as a rename onto a taken name fails.
  EXPECT_TRUE(RenameWithoutReplacing("current.exe", "old.exe"));
  EXPECT_TRUE(RenameWithoutReplacing(japanese, "current.exe"));
  EXPECT_EQ(ReadAll("current.exe"), "new");
  EXPECT_FALSE(RenameWithoutReplacing("missing.exe", "other.exe"));

  EXPECT_TRUE(MakeExecutable("current.exe"));
  EXPECT_FALSE(MakeExecutable("missing.exe"));
  EXPECT_TRUE(DeleteProgramFile("old.exe"));
  EXPECT_FALSE(fs::exists("old.exe"));
  EXPECT_FALSE(DeleteProgramFile("old.exe"));
}

TEST_F(ProgramFilesTest, RunProgramGivesTheExitCodeAndTheArgumentsArriveUnchanged) {
  const std::vector<std::string> args = {
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",  // 日本語
      "\xF0\x9F\x98\x80",                      // outside the BMP
      "two words", "", "quote\"inside", "trailing\\", "back\\\\\"slashes", "\\\\server\\share\\", "/e",
  };
  // The helper takes its output file and exit code from the first two arguments and records only
  // the rest. The 3 cannot be mistaken for its own failure codes, 100 and 102.
  std::vector<std::string> call = {"out.txt", "3"};
  call.insert(call.end(), args.begin(), args.end());
  EXPECT_EQ(RunProgram(HelperProgram(), call), 3);
  EXPECT_EQ(ReadAll("out.txt"), Lines(args));

  EXPECT_EQ(RunProgram(HelperProgram(), {"zero.txt", "0"}), 0);
  // A program that cannot be started gives nullopt, which keeps it apart from one that ran and
  // returned 0.
  EXPECT_EQ(RunProgram((m_dir / "missing-program").string(), {}), std::nullopt);
}

TEST_F(ProgramFilesTest, StartProgramDoesNotWait) {
  ASSERT_TRUE(StartProgram(HelperProgram(), {"started.txt", "0", "/e"}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The helper writes under another name and renames at the end, so once the file exists it is
  // complete. The deadline keeps a helper that never ran from hanging the suite.
  while (!fs::exists("started.txt") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadAll("started.txt"), "/e\n");
  EXPECT_FALSE(StartProgram((m_dir / "missing-program").string(), {}));
}

}  // namespace

}  // namespace kr7314
