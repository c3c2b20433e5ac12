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

// A sink that appends what it gets to `written`, each block once `gate` (if any) is open.
PipelinedSink::Sink Recorder(std::string& written, Gate* gate = nullptr) {
  return [&written, gate](std::string_view block) {
    if (gate) gate->Wait();
    written.append(block);
    return true;
  };
}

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
  sink.Start(Recorder(written, &gate));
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
    sink.Start(Recorder(written));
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

// A stream's last job (a file's commit) runs after every block, on the
// pipeline's thread, while the producer goes on; what it gives is the stream's.
TEST(PipelinedSink, TheLastJobRunsAfterTheLastBlockWithoutHoldingUpTheProducer) {
  for (const bool lastSucceeds : {true, false}) {
    SCOPED_TRACE(lastSucceeds);
    PipelinedSink sink(kBlock, kBlocks);
    Gate gate;
    std::string written;
    sink.Start(Recorder(written, &gate));
    const std::string bytes = Pattern(2 * kBlock + 9);  // a part block at the end
    ASSERT_TRUE(sink.Put(bytes));
    std::string seenByLast;
    std::thread::id lastThread;
    sink.Close([&] {
      seenByLast = written;
      lastThread = std::this_thread::get_id();
      return lastSucceeds;
    });
    // Close returned with the consumer still held: nothing of the stream waited.
    EXPECT_FALSE(sink.Closed());
    EXPECT_FALSE(sink.Put("late")) << "a closed stream takes nothing more";
    gate.Open();
    EXPECT_EQ(sink.WaitClosed(), lastSucceeds);
    EXPECT_TRUE(sink.Closed());
    EXPECT_EQ(seenByLast, bytes) << "the last job comes after every byte";
    EXPECT_NE(lastThread, std::this_thread::get_id());
    // The next stream starts clean.
    written.clear();
    sink.Start(Recorder(written));
    ASSERT_TRUE(sink.Put("next"));
    sink.Close({});
    EXPECT_TRUE(sink.WaitClosed());
    EXPECT_EQ(written, "next");
  }
}

// The last job does not run after a refused block, nor once the stream is
// stopped before it came to run (a cancelled or failed file keeps the card's copy).
TEST(PipelinedSink, TheLastJobDoesNotRunAfterARefusalOrAStop) {
  for (const bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "refused block" : "stopped");
    PipelinedSink sink(kBlock, kBlocks);
    Gate gate;
    std::atomic<int> calls{0};
    sink.Start([&](std::string_view) {
      gate.Wait();
      return !(refuse && ++calls == 2);
    });
    ASSERT_TRUE(sink.Put(Pattern(3 * kBlock)));
    std::atomic<bool> ran{false};
    sink.Close([&] {
      ran = true;
      return true;
    });
    if (refuse) {
      gate.Open();
      EXPECT_FALSE(sink.WaitClosed());
      EXPECT_TRUE(sink.Closed());
    } else {
      auto stopped = std::async(std::launch::async, [&] { sink.Stop(); });
      std::this_thread::sleep_for(50ms);  // Stop waits for the block under way
      gate.Open();
      ASSERT_TRUE(Returns(stopped));
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ran.load());
  }
}

// Without a thread (none, or it could not be started) everything runs on
// the producer's thread, in the same order, with the same outcomes; without
// a stream the last job runs at once.
TEST(PipelinedSink, WithoutAThreadTheLastJobRunsAtCloseOnTheCallersThread) {
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    PipelinedSink sink(kBlock, 0);
    std::string written;
    std::thread::id consumerThread;
    sink.Start([&](std::string_view block) {
      consumerThread = std::this_thread::get_id();
      written.append(block);
      return !refuse;
    });
    const std::string bytes = Pattern(kBlock + 3);
    EXPECT_EQ(sink.Put(bytes), !refuse);
    bool ran = false;
    std::string seenByLast;
    sink.Close([&] {
      ran = true;
      seenByLast = written;
      return true;
    });
    EXPECT_TRUE(sink.Closed()) << "over as Close returns";
    EXPECT_EQ(sink.WaitClosed(), !refuse);
    EXPECT_EQ(ran, !refuse);
    EXPECT_EQ(consumerThread, std::this_thread::get_id());
    EXPECT_EQ(seenByLast, refuse ? "" : bytes);
  }
  PipelinedSink threaded(kBlock, kBlocks);
  std::thread::id lastThread;
  threaded.Close([&] {
    lastThread = std::this_thread::get_id();
    return false;
  });
  EXPECT_TRUE(threaded.Closed()) << "no stream: nothing to wait behind";
  EXPECT_FALSE(threaded.WaitClosed());
  EXPECT_EQ(lastThread, std::this_thread::get_id());
}

}  // namespace kr7314
