/*
 * Checks that a card can be held by one owner at a time, first inside one process and then against
 * a second one. The lock shows itself as a regular file in the working folder, so the tests look
 * at that file as well as at the state a take returns. The last test runs a helper program,
 * follows it through a file the helper writes, and then repeats takes until the lock is free.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/CardNames.h"
#include "base/Text.h"
#include "platform/CardLock.h"
#include "platform/ProgramFiles.h"
#include "platform/ProgramPath.h"
#include "PlatformTestSupport.h"

namespace kr7314 {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::InTemporaryFolder;
using testing::ReadAll;
using testing::WriteAll;

using CardLockTest = InTemporaryFolder;

const fs::path kLockFile{std::string(kCardLockName)};

// Polls `done` every 50 ms for at most `limit`.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The time is looked at after `done`, so a condition that comes true during the last sleep
    // still counts, and the wait may overrun `limit` by about one sleep.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

TEST_F(CardLockTest, ASecondTakeIsRefusedAtOnceAndTheHolderLeavesNoFile) {
  {
    CardLock first = CardLock::Take();
    ASSERT_EQ(first.State(), CardLockState::Held) << first.Error().message();
    EXPECT_TRUE(fs::is_regular_file(kLockFile));
    const auto start = std::chrono::steady_clock::now();
    // The refused lock is destroyed at the end of this statement; the take after the move shows
    // that its end did not free the holder's lock.
    EXPECT_EQ(CardLock::Take().State(), CardLockState::Busy);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "a take never waits";
    const CardLock moved = std::move(first);  // a moved lock is still held
    EXPECT_EQ(CardLock::Take().State(), CardLockState::Busy);
  }
  EXPECT_FALSE(fs::exists(kLockFile)) << "given up, the lock's file is removed";
  EXPECT_EQ(CardLock::Take().State(), CardLockState::Held);
}

TEST_F(CardLockTest, SomethingElseUnderTheNameIsNoLock) {
  fs::create_directory(kLockFile);
  const CardLock lock = CardLock::Take();
  EXPECT_EQ(lock.State(), CardLockState::Unavailable);
  EXPECT_TRUE(lock.Error()) << "the reason is given";
  EXPECT_TRUE(fs::is_directory(kLockFile));
}

TEST_F(CardLockTest, AKilledHolderReleasesTheCard) {
  const std::string helper =
      text::ToUtf8((fs::path(RunningProgramPath()).parent_path() / KR7314_HELPER_NAME).wstring());
  const fs::path said = m_dir / "said";
  ASSERT_TRUE(StartProgram(helper, {"--hold-card-lock", text::PathToUtf8(said)}));
  // Whatever happens below, the helper is told to end.
  struct EndHelper {
    fs::path end;
    // A failed ASSERT returns from the test at once, and a destructor still runs then. Without
    // this file the helper would hold the lock for its full 1200 polls of 50 ms, 60 s.
    ~EndHelper() { WriteAll(end, ""); }
  } endHelper{said.string() + ".end"};
  ASSERT_TRUE(WaitFor([&] { return fs::exists(said); }, 30s)) << "the helper did not start";
  // The helper renames its finished file into place, so a file that exists has its whole text.
  ASSERT_EQ(ReadAll(said), "held");
  EXPECT_EQ(CardLock::Take().State(), CardLockState::Busy) << "another process holds the card";

  WriteAll(said.string() + ".end", "");  // the helper now kills itself
  // Keeps the last answer, so that a take ending as Unavailable stops the wait but fails the check
  // for Held.
  CardLockState state = CardLockState::Busy;
  EXPECT_TRUE(WaitFor([&] { return (state = CardLock::Take().State()) != CardLockState::Busy; }, 30s))
      << "the lock outlived its killed holder";
  EXPECT_EQ(state, CardLockState::Held);
}

}  // namespace

}  // namespace kr7314
