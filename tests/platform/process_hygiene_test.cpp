/*
 * Calls HardenProcess and then asks the system, not the function, what changed. The settings apply
 * to the whole process and stay in force for tests that run after these.
 */
#include <gtest/gtest.h>

#include "platform/ProcessHygiene.h"

#ifdef _WIN32
#include <windows.h>

#include "base/WinApiNames.h"
#else
#include <sys/prctl.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#endif

namespace kr7314 {

namespace {

#ifdef _WIN32

// The mode is cleared first because a process inherits its parent's error mode, and the flags
// might already be set.
TEST(ProcessHygiene, CrashesAndMissingMediaShowNoDialog) {
  ::SetErrorMode(0);
  HardenProcess();
  const UINT mode = ::GetErrorMode();
  EXPECT_TRUE(mode & SEM_NOGPFAULTERRORBOX);
  EXPECT_TRUE(mode & SEM_FAILCRITICALERRORS);
}

#else

// The line of /proc/self/`file` that begins with `key`, without the key.
std::string ProcLine(const char* file, const std::string& key) {
  std::ifstream in(std::string("/proc/self/") + file);
  // The first matching line wins; without a match the result is empty.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return {};
}

// Read back as any other process sees it, from /proc.
TEST(ProcessHygiene, NoCoreDumpAndTheFailureSignalsIgnored) {
  HardenProcess();

  // Splitting at whitespace yields the soft limit, then the hard one.
  std::istringstream core(ProcLine("limits", "Max core file size"));
  std::string soft, hard;
  core >> soft >> hard;
  EXPECT_EQ(soft, "0");
  EXPECT_EQ(hard, "0") << "nothing started later may raise it";
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 0);

  const std::string ignored = ProcLine("status", "SigIgn:");
  ASSERT_FALSE(ignored.empty());
  const std::uint64_t mask = std::stoull(ignored, nullptr, 16);
  // Signal n has bit n - 1 in the mask, so signal 13 is 0x1000.
  const auto bit = [](int signal) { return std::uint64_t{1} << (signal - 1); };
  EXPECT_TRUE(mask & bit(SIGPIPE));
  EXPECT_TRUE(mask & bit(SIGXFSZ));
}

#endif

}  // namespace

}  // namespace kr7314
