/*
 * These tests drive g_progress, the state a worker thread shares with its window. The worker
 * writes text, count and total, then calls HandOver, which posts to the window and blocks until
 * the window has taken the state or AbortForClose ends the wait. ProgressReceiver plays the window
 * and keeps a snapshot of each take; it can be slowed or paused to hold the worker in its wait.
 * Because g_progress is global, the fixture resets it around each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <thread>

#include "app/WorkerProtocol.h"
#include "tests/support/ProgressReceiver.h"
#include "tests/support/TestHost.h"

namespace {

using namespace std::chrono_literals;

class WorkerProtocolTest : public ::testing::Test {
 protected:
  // State left by an earlier test would otherwise leak in. Reopen comes first because a close
  // sticks: until it is called, HandOver gives up at once and returns false.
  void SetUp() override {
    g_progress.Reopen();
    g_progress.ReplaceStatusText(L"");
    g_progress.count = 0;
    g_progress.total = 0;
  }
  // Some tests end with the state closed; reopening it here keeps that from reaching whatever runs
  // next in the same process.
  void TearDown() override { g_progress.Reopen(); }
  TestHost host;
};

TEST_F(WorkerProtocolTest, MessageValues) {
  EXPECT_EQ(WM_WORKER_DONE, 0x501u);
  EXPECT_EQ(WM_WORKER_PROGRESS, 0x502u);
  EXPECT_EQ(WM_WORKER_EXIT, 0x503u);
}

TEST_F(WorkerProtocolTest, HandOverDeliversCountTotalAndTextTogether) {
  ProgressReceiver window(host);
  std::thread worker([&] {
    // The fields can be rewritten each round without a race against the reader, because HandOver
    // returns true only after the window has taken them. Hence 50 rounds give exactly 50
    // snapshots. A failed ASSERT inside the lambda leaves only the worker, and the size check
    // below then reports the shortfall.
    for (int i = 1; i <= 50; ++i) {
      g_progress.AppendStatusText(L"line " + std::to_wstring(i) + L"\r\n");
      g_progress.count = i;
      g_progress.total = 10 * i;
      ASSERT_TRUE(g_progress.HandOver(&window));
    }
  });
  worker.join();
  const auto snapshots = window.Snapshots();
  ASSERT_EQ(snapshots.size(), 50u);
  std::wstring expected;
  for (int i = 1; i <= 50; ++i) {
    expected += L"line " + std::to_wstring(i) + L"\r\n";
    const auto& s = snapshots[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(s.count, i);
    EXPECT_EQ(s.total, 10 * i);
    EXPECT_EQ(s.text, expected);  // never an older text
  }
  EXPECT_FALSE(g_progress.Busy());
}

TEST_F(WorkerProtocolTest, TakeGivesOnlyWhatIsNewUntilTheTextIsReplaced) {
  // The cursor remembers how far this reader has got, so the same one must be passed to each take.
  // A fresh cursor gets the whole text, marked as replaced.
  StatusCursor cursor;
  g_progress.ReplaceStatusText(L"Connecting\r\n");
  auto s = g_progress.Take(cursor);
  EXPECT_TRUE(s.replaced);
  EXPECT_EQ(s.text, L"Connecting\r\n");
  g_progress.AppendStatusText(L"Downloading file: a");
  s = g_progress.Take(cursor);
  EXPECT_FALSE(s.replaced);
  EXPECT_EQ(s.text, L"Downloading file: a");
  s = g_progress.Take(cursor);  // a post from the transfer: nothing new
  EXPECT_FALSE(s.replaced);
  EXPECT_EQ(s.text, L"");
  // Comparing texts could not reveal this change, so the replacement itself has to be tracked.
  g_progress.ReplaceStatusText(L"Connecting\r\n");  // same text, but replaced
  s = g_progress.Take(cursor);
  EXPECT_TRUE(s.replaced);
  EXPECT_EQ(s.text, L"Connecting\r\n");
}

TEST_F(WorkerProtocolTest, TakeWithoutHandOverAndTheStateOutlivesAWorker) {
  // A post without a hand-over is taken like any other; clearing a clear flag changes nothing.
  g_progress.count = 7;
  g_progress.total = 9;
  g_progress.ReplaceStatusText(L"left by the last worker");
  EXPECT_FALSE(g_progress.Busy());
  // Taking without a cursor does not use the state up: the hand-over below still delivers 7, 9 and
  // the same text.
  auto s = g_progress.Take();
  EXPECT_FALSE(g_progress.Busy());
  EXPECT_EQ(s.count, 7);
  EXPECT_EQ(s.total, 9);
  // The next worker finds the old state until it writes its own.
  ProgressReceiver window(host);
  std::thread([&] { g_progress.HandOver(&window); }).join();
  const auto snapshots = window.Snapshots();
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0].count, 7);
  EXPECT_EQ(snapshots[0].total, 9);
  EXPECT_EQ(snapshots[0].text, L"left by the last worker");
}

TEST_F(WorkerProtocolTest, WaitingWorkerUsesNoCpu) {
  ProgressReceiver window(host);
  // The receiver answers 400 ms late, which forces a measurable wait. The 350 ms bound below
  // leaves some slack for timers while still proving that HandOver blocked.
  window.SetTakeDelay(400ms);
  const std::clock_t cpuBefore = std::clock();
  const auto wallBefore = std::chrono::steady_clock::now();
  std::thread worker([&] { g_progress.HandOver(&window); });
  worker.join();
  const auto wall = std::chrono::steady_clock::now() - wallBefore;
  // This covers the whole process, not just the worker. The limit of 0.05 s is an eighth of the
  // 0.4 s wait.
  const double cpuSeconds = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
  EXPECT_GE(wall, 350ms);
  // A spinning worker would burn about as much CPU as wall time.
  EXPECT_LT(cpuSeconds, 0.05) << "process CPU time during a 400 ms wait";
}

TEST_F(WorkerProtocolTest, WaitEndsWhenTheWindowCloses) {
  ProgressReceiver window(host);
  window.Pause(true);  // a window that will never answer
  // The async policy is needed: a deferred call would make wait_for report deferred instead of
  // timeout, and HandOver would not run until get.
  auto result = std::async(std::launch::async, [&] { return g_progress.HandOver(&window); });
  ASSERT_EQ(result.wait_for(200ms), std::future_status::timeout);  // really waiting
  g_progress.AbortForClose();
  ASSERT_EQ(result.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(result.get());
  // A hand-over after the close does not wait either.
  auto later = std::async(std::launch::async, [&] { return g_progress.HandOver(&window); });
  ASSERT_EQ(later.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(later.get());
  window.Pause(false);
}

TEST_F(WorkerProtocolTest, CloseRacingTheHandOverNeverHangs) {
  ProgressReceiver window(host);
  window.Pause(true);
  // Nothing separates the start of the thread from the close, so over 200 rounds the close may
  // land before, during or after the start of the wait. Each round must reopen first, or the later
  // ones would find the state already closed and test no race.
  for (int i = 0; i < 200; ++i) {
    g_progress.Reopen();
    auto result = std::async(std::launch::async, [&] { return g_progress.HandOver(&window); });
    g_progress.AbortForClose();
    ASSERT_EQ(result.wait_for(2s), std::future_status::ready) << "round " << i;
  }
  window.Pause(false);
}

}  // namespace
