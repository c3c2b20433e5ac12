// A release leaves out every file the client would refuse, and says why
// without letting a name drive the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ReleaseTree.h"

namespace kr7314 {

namespace {
namespace fs = std::filesystem;

class ReleaseTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kr7314-tree-" + std::to_string(std::random_device()()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void Put(const std::string& slashPath) {
    const fs::path file = root_ / fs::path(std::u8string(slashPath.begin(), slashPath.end()));
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "contents of " << slashPath;
  }

  fs::path root_;
};

TEST_F(ReleaseTreeTest, NamesTheClientWouldRefuseAreLeftOffWithTheReasonLogged) {
  const std::vector<std::string> refused = {
      "a:b.txt",        "sub/c:d.bin",  "esc\x1B[2J.txt", "sub/tab\there.bin", "kr7314.exe",
      "Pass.ini",       "VER.DAT",      "new_kr7314",     "NEW_KR~1.EXE",      ".a.bin.kr7314-4242-1-2.tmp",
  };
  // The client's names are ordinary below the card root.
  const std::vector<std::string> listed = {"ok.bin", "sub/pass.ini", "sub/kr7314.exe"};
  for (const auto& name : refused) Put(name);
  for (const auto& name : listed) Put(name);

  ::testing::internal::CaptureStderr();
  const auto list = kr7314svc::ScanReleaseTree(root_);
  const std::string log = ::testing::internal::GetCapturedStderr();

  std::vector<std::string> paths;
  for (const auto& file : list.files) paths.push_back(file.listPath);
  EXPECT_EQ(paths, (std::vector<std::string>{"ok.bin", "sub\\kr7314.exe", "sub\\pass.ini"}));
  for (const auto& name : refused) {
    const bool skipped = std::any_of(list.skipped.begin(), list.skipped.end(),
                                     [&](const std::string& reason) { return reason.starts_with(name + ": "); });
    EXPECT_TRUE(skipped) << name;
  }
  EXPECT_NE(log.find("a:b.txt: ':' in a name\n"), std::string::npos) << log;
  EXPECT_NE(log.find("esc\\x1b[2J.txt: control character in a name\n"), std::string::npos) << log;
  EXPECT_NE(log.find("kr7314.exe: a file the client manages"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1B'), std::string::npos) << "the log carries no raw control character";
  EXPECT_EQ(log.find('\t'), std::string::npos);
}

TEST_F(ReleaseTreeTest, NamesACardTakesForOneFileAreListedOnce) {
  for (const char* name : {"maps/a.bin", "maps/A.BIN", "Maps./a.bin", "maps/b.bin"}) Put(name);
  ::testing::internal::CaptureStderr();
  const auto list = kr7314svc::ScanReleaseTree(root_);
  const std::string log = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> paths;
  for (const auto& file : list.files) paths.push_back(file.listPath);
  // The first in list order (byte order) stays.
  EXPECT_EQ(paths, (std::vector<std::string>{"Maps.\\a.bin", "maps\\b.bin"}));
  EXPECT_NE(log.find("maps/A.BIN: the same file on a card as Maps./a.bin\n"), std::string::npos) << log;
  EXPECT_NE(log.find("maps/a.bin: the same file on a card as Maps./a.bin\n"), std::string::npos) << log;
}

}  // namespace

}  // namespace kr7314
