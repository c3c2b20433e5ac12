#pragma once
// Bytes moved to a consumer on a thread of its own, so that a slow consumer
// (a card that takes its writes one by one, a digest) does not hold up the
// one who produces them (a transfer). They are copied into a few fixed
// blocks and reach the consumer in the order given: memory does not grow
// with what goes through, and a producer that outruns the consumer waits
// only for a free block. A stream may end with a last job that runs on the
// same thread after its last block (a file's commit behind its last bytes),
// while the producer goes on with something else. A consumer that refuses a
// block ends the stream: nothing after it is consumed, the last job does not
// run, and the producer learns it at its next hand-over. Without a thread (it
// could not be started) the consumer and the last job run on the producer's
// thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kr7314 {

class BlockPipeline {
 public:
  // False stops the stream. Called on the pipeline's thread, one block at a time.
  using Consumer = std::function<bool(std::string_view)>;
  // What ends a stream; false when it failed.
  using LastJob = std::function<bool()>;

  // `blocks` of `blockBytes` (at least two); none: no thread, the consumer
  // runs on the producer's thread, as when the thread cannot be started.
  BlockPipeline(std::size_t blockBytes, std::size_t blocks);
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // Starts a stream into `consumer`; what an earlier stream left is dropped (Stop).
  void Start(Consumer consumer);
  // Hands `bytes` over. False once the consumer refused a block (the bytes
  // are then not taken), after Close, or when no stream is started.
  bool Put(std::string_view bytes);
  // Waits until everything handed over has reached the consumer; false when
  // it refused a block. The stream stays open for more.
  bool Finish();
  // Ends the stream without waiting: `last` runs after its last block, on
  // the pipeline's thread, unless a block is refused. Without a started
  // stream `last` runs at once, on the caller's thread.
  void Close(LastJob last);
  // After Close: whether the stream is over (its last job run or given up),
  // without waiting.
  bool Closed();
  // After Close: waits until the stream is over; true when every block and
  // the last job succeeded.
  bool WaitClosed();
  // Drops what was not yet consumed (the last job too), waits for the block
  // or job under way and lets the consumer go: it is not called again.
  void Stop();

 private:
  bool Submit();
  void DropWaiting();
  void Work();
  bool Threaded() const { return m_worker.joinable(); }

  const std::size_t m_blockBytes;
  Consumer m_consumer;    // the worker's while blocks are out, else the producer's
  std::string m_current;  // the block being filled by the producer

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::string> m_full;   // waiting to be consumed
  std::vector<std::string> m_free;  // empty blocks
  LastJob m_last;                   // to run once m_full is empty
  bool m_working = false;           // the worker is in the consumer or the last job
  bool m_failed = false;            // the consumer refused a block of this stream
  bool m_closing = false;           // Close was called for this stream
  bool m_closed = false;            // and the stream is over
  bool m_lastSucceeded = false;     // its last job ran and succeeded
  bool m_stopping = false;
  std::thread m_worker;  // last: starts once everything above exists
};

}  // namespace kr7314
