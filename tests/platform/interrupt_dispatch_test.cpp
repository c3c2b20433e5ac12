/*
 * Checks that InterruptDispatch keeps one action, runs it when Deliver is first called, and ends
 * the process on a second delivery.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/InterruptDispatch.h"

namespace kr7314 {

namespace {

TEST(InterruptDispatchTest, TheFirstInterruptRunsTheActionAndOneSetLaterRunsAtOnce) {
  InterruptDispatch dispatch;
  std::vector<int> ran;
  dispatch.OnInterrupt([&] { ran.push_back(1); });
  dispatch.OnInterrupt([&] { ran.push_back(2); });  // replaces the first
  EXPECT_FALSE(dispatch.Interrupted());
  EXPECT_TRUE(ran.empty());

  dispatch.Deliver();
  EXPECT_TRUE(dispatch.Interrupted());
  EXPECT_EQ(ran, std::vector<int>{2});

  dispatch.OnInterrupt([&] { ran.push_back(3); });  // the interrupt already came
  EXPECT_EQ(ran, (std::vector<int>{2, 3}));
  // An empty action set after the interrupt must be skipped, not called, so the record stays at 2,
  // 3.
  dispatch.OnInterrupt({});
  EXPECT_EQ(ran, (std::vector<int>{2, 3}));
}

TEST(InterruptDispatchDeathTest, ASecondInterruptEndsTheProcessWithStatus130) {
  // The block runs in a child process, so its exit does not end the suite.
  EXPECT_EXIT(
      {
        InterruptDispatch dispatch;
        dispatch.Deliver();
        dispatch.Deliver();
      },
      ::testing::ExitedWithCode(130), "");
}

}  // namespace

}  // namespace kr7314
