#include "base/PipelinedSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace kr7314 {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBlock = 64;
constexpr std::size_t kBlocks = 4;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

// A sink that takes nothing until it is let go, as a card that does not answer.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_open; });
  }
  void Open() {
    {
      std::lock_guard lock(m_mutex);
      m_open = true;
    }
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
};

// Waits (bounded) for a producer thread to come back.
template <typename T>
bool Returns(std::future<T>& done) {
  return done.wait_for(10s) == std::future_status::ready;
}

}  // namespace

TEST(PipelinedSink, EveryByteReachesTheSinkInOrderInBlocksOfAtMostTheBlockSize) {
  // Pieces smaller, equal and larger than a block, and a stream started again.
  const std::size_t pieces[] = {1, kBlock - 1, kBlock, kBlock + 1, 5 * kBlock + 3};
  PipelinedSink sink(kBlock, kBlocks);
  for (const std::size_t piece : pieces) {
    std::string written;
    bool tooBig = false;
    sink.Start([&](std::string_view block) {
      tooBig = tooBig || block.size() > kBlock || block.empty();
      written.append(block);
      std::this_thread::sleep_for(50us);  // slower than the producer
      return true;
    });
    const std::string bytes = Pattern(17 * kBlock + 5);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      ASSERT_TRUE(sink.Put(std::string_view(bytes).substr(at, piece)));
    ASSERT_TRUE(sink.Finish());
    EXPECT_EQ(written, bytes) << "pieces of " << piece;
    EXPECT_FALSE(tooBig);
    ASSERT_TRUE(sink.Put("more"));  // the stream stays open after Finish
    ASSERT_TRUE(sink.Finish());
    EXPECT_EQ(written, bytes + "more");
  }
  sink.Stop();
  EXPECT_FALSE(sink.Put("x")) << "no stream is started";
}

TEST(PipelinedSink, AProducerAheadOfTheSinkWaitsOnceTheBlocksAreFull) {
  PipelinedSink sink(kBlock, kBlocks);
  Gate gate;
  std::string written;
  sink.Start([&](std::string_view block) {
    gate.Wait();
    written.append(block);
    return true;
  });
  const std::string bytes = Pattern(20 * kBlock);
  std::atomic<std::size_t> handedOver{0};
  auto producer = std::async(std::launch::async, [&] {
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
      if (!sink.Put(std::string_view(bytes).substr(at, kBlock))) return false;
      ++handedOver;
    }
    return sink.Finish();
  });
  std::this_thread::sleep_for(200ms);
  // The memory is the blocks: no more than they hold is ever taken in.
  EXPECT_GE(handedOver.load(), 1u);
  EXPECT_LT(handedOver.load(), kBlocks);
  EXPECT_NE(producer.wait_for(0s), std::future_status::ready);
  gate.Open();
  ASSERT_TRUE(Returns(producer));
  EXPECT_TRUE(producer.get());
  EXPECT_EQ(written, bytes);
}

TEST(PipelinedSink, ARefusedBlockStopsTheProducerAndNothingAfterItIsWritten) {
  // Refused at once, or while the producer waits for a free block.
  for (const bool producerWaiting : {false, true}) {
    PipelinedSink sink(kBlock, kBlocks);
    Gate gate;
    if (!producerWaiting) gate.Open();
    std::atomic<int> calls{0};
    sink.Start([&](std::string_view) {
      gate.Wait();
      return ++calls < 2;  // the second block does not reach the card
    });
    auto producer = std::async(std::launch::async, [&] {
      const std::string block = Pattern(kBlock);
      for (int i = 0; i < 1000; ++i)
        if (!sink.Put(block)) return i;
      return -1;
    });
    if (producerWaiting) {
      std::this_thread::sleep_for(100ms);
      gate.Open();
    }
    ASSERT_TRUE(Returns(producer));
    const int stoppedAt = producer.get();
    EXPECT_GE(stoppedAt, 2) << "waiting " << producerWaiting;
    EXPECT_LE(stoppedAt, static_cast<int>(kBlocks) + 2);
    EXPECT_FALSE(sink.Finish());
    EXPECT_FALSE(sink.Put("x"));
    EXPECT_EQ(calls.load(), 2);
    // A new stream starts clean.
    std::string written;
    sink.Start([&](std::string_view block) {
      written.append(block);
      return true;
    });
    EXPECT_TRUE(sink.Put("again"));
    EXPECT_TRUE(sink.Finish());
    EXPECT_EQ(written, "again");
  }
}

TEST(PipelinedSink, StopDropsWhatIsWaitingAndTheSinkIsNotCalledAfterIt) {
  PipelinedSink sink(kBlock, kBlocks);
  std::atomic<int> calls{0};
  std::atomic<bool> stopped{false};
  std::atomic<bool> calledAfterStop{false};
  sink.Start([&](std::string_view) {
    if (stopped) calledAfterStop = true;
    ++calls;
    std::this_thread::sleep_for(30ms);
    return true;
  });
  const std::string block = Pattern(kBlock);
  for (std::size_t i = 0; i < kBlocks - 1; ++i) ASSERT_TRUE(sink.Put(block));
  sink.Stop();
  stopped = true;
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(calledAfterStop.load());
  EXPECT_LT(calls.load(), static_cast<int>(kBlocks) - 1) << "the waiting blocks were dropped";
  EXPECT_FALSE(sink.Put(block));
}

TEST(PipelinedSink, DestroyedWithBlocksWaitingEndsPromptly) {
  auto done = std::async(std::launch::async, [] {
    PipelinedSink sink(kBlock, kBlocks);
    sink.Start([](std::string_view) {
      std::this_thread::sleep_for(20ms);
      return true;
    });
    const std::string block = Pattern(kBlock);
    for (std::size_t i = 0; i < kBlocks - 1; ++i) (void)sink.Put(block);
  });
  EXPECT_TRUE(Returns(done));
}

}  // namespace kr7314
