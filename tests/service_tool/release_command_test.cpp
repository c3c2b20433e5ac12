// The release command line, run in-process as main() would run it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ReleaseCommand.h"
#include "StoreCommands.h"
#include "TestStore.h"
#include "TestFiles.h"

namespace kr7314svc {
namespace {
namespace fs = std::filesystem;

using kr7314svc::testfiles::WriteFile;
using kr7314svc::testfiles::ReadFile;


// Fixture that calls the command functions with a built argv and compares exit status and stdout.
// Each test starts from an initialised data folder and one small source folder, root_/one.
class ReleaseCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data_);
    std::string error;
    // The data folder is new for each test, but a database named by a URL is not. Records left
    // there by an earlier test would shift the release numbers the tests compare with.
    ASSERT_TRUE(testing::EmptyTestDatabase(testing::TestDatabaseUrl(), error)) << error;
    // Init creates the store first; the release commands in the tests then work on it.
    ASSERT_EQ(Run(InitCommand, {"init"}), 0);
    WriteFile(data_ / "config.json", R"({"manifest_patterns": ["*.cfg"]})");
    WriteFile(root_ / "one" / "a.bin", "first a");
    // Both contents are 7 bytes long, which gives the 14 bytes in the first publish message. The
    // subfolder shows that publishing goes below the top level.
    WriteFile(root_ / "one" / "set" / "b.cfg", "first b");
  }
  void TearDown() override { fs::remove_all(root_); }

  // `kr7314-service WORDS... --data DIR [--database URL]`: its exit status,
  // its stdout in `out`.
  int Run(int (*command)(int, char**), std::vector<std::string> words, std::string* out = nullptr) {
    // Takes the place of argv[0], which main receives as the program name.
    words.insert(words.begin(), "kr7314-service");
    words.insert(words.end(), {"--data", data_.string()});
    if (!testing::TestDatabaseUrl().empty()) words.insert(words.end(), {"--database", testing::TestDatabaseUrl()});
    std::vector<char*> argv;
    // The pointers refer to the buffers of words, so that vector must not change from here until
    // the command has returned.
    for (auto& word : words) argv.push_back(word.data());
    // As for main, argv ends in a null pointer that argc does not count.
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    const int status = command(static_cast<int>(words.size()), argv.data());
    // Fetched even when the caller wants no output, since this call also ends the capture; the
    // next Run could not start one otherwise.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    return status;
  }
  int Release(std::vector<std::string> words, std::string* out = nullptr) {
    words.insert(words.begin(), "release");
    return Run(ReleaseCommand, std::move(words), out);
  }

  // data_ is built from root_, so root_ has to be declared first. GoogleTest makes a new fixture
  // object for each test, which gives each its own folder.
  const fs::path root_ = fs::temp_directory_path() / ("kr7314relcmd-" + std::to_string(std::random_device()()));
  const fs::path data_ = root_ / "data";
};

// Two releases are published, activated in turn and written out again. The folder names and
// contents are chosen so that the counts in the messages can be worked out by hand.
TEST_F(ReleaseCommandTest, PublishListActivateAndExport) {
  std::string out;
  ASSERT_EQ(Release({"publish", (root_ / "one").string(), "--note", "first\x1b[2J"}, &out), 0);
  EXPECT_EQ(out, "release 1: 2 files, 14 bytes, 2 new objects, 0 files left out\n");
  fs::copy(root_ / "one", root_ / "two", fs::copy_options::recursive);
  // Now 8 bytes, with 7 for the unchanged b.cfg: 15 in total. The copy of b.cfg has content that
  // is already stored, so one new object is added.
  WriteFile(root_ / "two" / "a.bin", "second a");
  ASSERT_EQ(Release({"publish", (root_ / "two").string(), "--manifest", "*.bin", "--manifest", "none", "--activate"},
                    &out),
            0);
  EXPECT_EQ(out, "release 2: 2 files, 15 bytes, 1 new objects, 0 files left out\nrelease 2 is active\n");

  ASSERT_EQ(Release({"list"}, &out), 0);
  // The active one marked, the patterns each was published with, a note's
  // control bytes escaped.
  EXPECT_NE(out.find("  1  "), std::string::npos) << out;
  EXPECT_NE(out.find("manifest: *.cfg  first\\x1b[2J\n"), std::string::npos) << out;
  EXPECT_NE(out.find("* 2  "), std::string::npos) << out;
  // The patterns given on the command line replaced the *.cfg from config.json instead of adding
  // to it.
  EXPECT_NE(out.find("manifest: *.bin none"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);

  ASSERT_EQ(Release({"activate", "1"}, &out), 0);
  EXPECT_EQ(out, "release 1 is active\n");
  ASSERT_EQ(Release({"list"}, &out), 0);
  EXPECT_NE(out.find("* 1  "), std::string::npos) << out;

  // Release 1 is the active one at this point, so export takes any published release by its
  // number.
  ASSERT_EQ(Release({"export", "2", (root_ / "out").string()}), 0);
  EXPECT_EQ(ReadFile(root_ / "out" / "a.bin"), "second a");
  EXPECT_EQ(ReadFile(root_ / "out" / "set" / "b.cfg"), "first b");
  EXPECT_EQ(Release({"export", "1", (root_ / "out").string()}), 1) << "not into a folder that holds files";
}

// Status 1 stands for a well-formed command that could not be carried out, such as a missing file
// or release; status 2 for a wrong command line, such as an unknown word, a missing or repeated
// option or a number that is not valid.
TEST_F(ReleaseCommandTest, WhatCannotBeDoneIsRefusedWithoutAChange) {
  const struct {
    std::vector<std::string> words;
    int status;
  } cases[] = {
      {{"activate", "1"}, 1},                        // no release yet
      {{"activate", "x"}, 2},
      {{"activate", "0"}, 2},
      {{"publish", (root_ / "missing").string()}, 1},
      {{"publish"}, 2},
      {{"publish", (root_ / "one").string(), "--note", "a", "--note", "b"}, 2},
      {{"export", "1", (root_ / "out").string()}, 1},
      {{"client", "windows", (root_ / "one" / "a.bin").string()}, 2},  // no --version
      {{"client", "windows", (root_ / "one" / "missing.exe").string(), "--version", "307"}, 1},
      {{"manual", (root_ / "one" / "missing.pdf").string()}, 1},
      {{"remove", "1"}, 2},
      {{"list", "extra"}, 2},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& word : c.words) joined += word + " ";
    SCOPED_TRACE(joined);
    ::testing::internal::CaptureStderr();
    // The words are passed by value, so Release can add its own in front without altering the
    // table.
    EXPECT_EQ(Release(c.words), c.status);
    ::testing::internal::GetCapturedStderr();
  }
  std::string out;
  ASSERT_EQ(Release({"list"}, &out), 0);
  EXPECT_EQ(out, "") << "nothing was published";

  // A configuration that cannot be read publishes nothing.
  WriteFile(data_ / "config.json", "{ broken");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Release({"publish", (root_ / "one").string()}), 1);
  // The message names the file that could not be read. Listing afterwards still works, as it does
  // not depend on that configuration.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("config.json"), std::string::npos);
  ASSERT_EQ(Release({"list"}, &out), 0);
  EXPECT_EQ(out, "");
}

TEST_F(ReleaseCommandTest, ClientsAndManualsAreListedWithTheirObjects) {
  WriteFile(root_ / "kr7314.exe", "windows client");
  WriteFile(root_ / "en.pdf", "manual");
  std::string out;
  ASSERT_EQ(Release({"client", "windows", (root_ / "kr7314.exe").string(), "--version", "307"}, &out), 0);
  ASSERT_EQ(Release({"manual", (root_ / "en.pdf").string()}, &out), 0);
  // The same file published twice, as default and for one account, gives two entries in the list.
  ASSERT_EQ(Release({"manual", (root_ / "en.pdf").string(), "--account", "111"}, &out), 0);
  ASSERT_EQ(Release({"list"}, &out), 0);
  EXPECT_NE(out.find("client windows: version 307, kr7314.exe, sha256 "), std::string::npos) << out;
  EXPECT_NE(out.find("manual (default): en.pdf, sha256 "), std::string::npos) << out;
  EXPECT_NE(out.find("manual 111: en.pdf, sha256 "), std::string::npos) << out;
  // The searched text is 27 characters long, so this is where the digest begins; a SHA-256 takes
  // 64 hex digits.
  const std::size_t at = out.find("manual 111: en.pdf, sha256 ") + 27;
  const std::string sha = out.substr(at, 64);
  // An object lies in a folder named after the first two digits of its digest, under the full
  // digest as file name.
  EXPECT_EQ(ReadFile(data_ / "objects" / sha.substr(0, 2) / sha), "manual");
}

}  // namespace
}  // namespace kr7314svc
