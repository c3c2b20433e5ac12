#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/RegularFile.h"
#include "PlatformTestSupport.h"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kr7314 {

namespace {

namespace fs = std::filesystem;
using testing::InTemporaryFolder;
using testing::ReadAll;
using testing::WriteAll;

using RegularFileTest = InTemporaryFolder;

std::string ReadWhole(const RegularFile& file) {
  std::uint64_t size = 0;
  EXPECT_FALSE(file.Size(size));
  std::string bytes(static_cast<std::size_t>(size) + 8, '?');
  std::size_t got = 0;
  EXPECT_FALSE(file.ReadAt(0, bytes, got));
  bytes.resize(got);
  return bytes;
}

TEST_F(RegularFileTest, AppendsToANewOrExistingFileAndReadsAnywhere) {
  {
    RegularFile file;
    ASSERT_FALSE(file.Open("log", RegularFile::Access::Append));
    ASSERT_FALSE(file.Append("first\n"));
  }
  {
    RegularFile file;
    ASSERT_FALSE(file.Open("log", RegularFile::Access::Append));
    ASSERT_FALSE(file.Append(std::string("sec\0nd\n", 7)));
  }
  EXPECT_EQ(ReadAll("log"), std::string("first\nsec\0nd\n", 13));
#ifndef _WIN32
  EXPECT_EQ(fs::status("log").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif

  RegularFile file;
  ASSERT_FALSE(file.Open("log", RegularFile::Access::Read));
  EXPECT_EQ(ReadWhole(file), std::string("first\nsec\0nd\n", 13));
  std::string middle(4, '?');
  std::size_t got = 0;
  ASSERT_FALSE(file.ReadAt(3, middle, got));
  EXPECT_EQ(middle.substr(0, got), "st\ns");
  ASSERT_FALSE(file.ReadAt(100, middle, got));
  EXPECT_EQ(got, 0u) << "beyond the end nothing is read";
  EXPECT_TRUE(file.Append("x")) << "a file opened for reading is not written";
}

#ifndef _WIN32
TEST_F(RegularFileTest, AnExistingFileIsNarrowedToTheUserWhenAppended) {
  WriteAll("shared", "x\n");
  fs::permissions("shared", fs::perms::all);
  RegularFile file;
  ASSERT_FALSE(file.Open("shared", RegularFile::Access::Append));
  EXPECT_EQ(fs::status("shared").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}
#endif

// Neither access reaches anything but a regular file by its own name.
TEST_F(RegularFileTest, FoldersMissingFilesAndDevicesAreRefused) {
  fs::create_directory("folder");
  const struct {
    const char* path;
    RegularFile::Access access;
  } cases[] = {
      {"folder", RegularFile::Access::Read},
      {"folder", RegularFile::Access::Append},
      {"missing", RegularFile::Access::Read},
#ifdef _WIN32
      {"NUL", RegularFile::Access::Read},
      {"NUL", RegularFile::Access::Append},
      {"CONOUT$", RegularFile::Access::Append},
#else
      {"/dev/null", RegularFile::Access::Read},
      {"/dev/null", RegularFile::Access::Append},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RegularFile file;
    EXPECT_TRUE(file.Open(c.path, c.access));
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_FALSE(fs::exists("missing")) << "reading creates nothing";
}

TEST_F(RegularFileTest, ALinkIsNotFollowed) {
  WriteAll("target", "theirs\n");
  std::error_code error;
  fs::create_symlink(fs::absolute("target"), "link", error);
  // Wine makes no symbolic links, and Windows needs a privilege for them.
  if (error) GTEST_SKIP() << "no link could be made here: " << error.message();
  for (const auto access : {RegularFile::Access::Read, RegularFile::Access::Append}) {
    RegularFile file;
    EXPECT_TRUE(file.Open("link", access));
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(ReadAll("target"), "theirs\n");
}

#ifndef _WIN32
// A pipe in the file's place must not hold the caller up: opened for
// reading or appending, with or without a process at its other end, it is
// refused at once. The open runs on a thread of its own so that a fault shows
// as a failure, after which the pipe's other end frees it.
TEST_F(RegularFileTest, APipeIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  const fs::path pipe = fs::absolute("pipe");
  for (const auto access : {RegularFile::Access::Read, RegularFile::Access::Append}) {
    for (const bool otherEnd : {false, true}) {
      SCOPED_TRACE(std::string(access == RegularFile::Access::Read ? "read" : "append") +
                   (otherEnd ? " with a process at the other end" : ""));
      // A reader opened without blocking waits for no writer.
      const int reader = otherEnd ? ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK) : -1;
      std::promise<std::error_code> opened;
      auto result = opened.get_future();
      std::thread([&pipe, access, done = std::move(opened)]() mutable {
        RegularFile file;
        done.set_value(file.Open(pipe, access));
      }).detach();
      const bool answered = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
      EXPECT_TRUE(answered) << "the open waited for the pipe's other end";
      if (!answered) {
        // Free the waiting thread before `pipe` goes out of scope.
        const int freeing = ::open(pipe.c_str(), (access == RegularFile::Access::Read ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
        result.wait_for(std::chrono::seconds(10));
        if (freeing >= 0) ::close(freeing);
      } else {
        EXPECT_TRUE(result.get());
      }
      if (reader >= 0) ::close(reader);
    }
  }
}
#endif

}  // namespace

}  // namespace kr7314
