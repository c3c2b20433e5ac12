#pragma once
// Bytes handed to a sink on a thread of its own, so that a slow sink (a card
// that takes its writes one by one) does not hold up the one who produces
// them (a transfer). They are copied into a few fixed blocks and reach the
// sink in the order given: memory does not grow with what is written, and a
// producer that outruns the sink waits only for a free block. A sink that
// refuses a block ends the stream: nothing after it is written and the
// producer learns it at its next hand-over. Without a thread (it could not be
// started) the sink is called on the producer's thread.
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

class PipelinedSink {
 public:
  // False stops the stream. Called on the sink's thread, one block at a time.
  using Sink = std::function<bool(std::string_view)>;

  explicit PipelinedSink(std::size_t blockBytes = kBlockBytes, std::size_t blocks = kBlocks);
  ~PipelinedSink();
  PipelinedSink(const PipelinedSink&) = delete;
  PipelinedSink& operator=(const PipelinedSink&) = delete;

  // Starts a stream into `sink`; what an earlier stream left unwritten is dropped.
  void Start(Sink sink);
  // Hands `bytes` over. False once the sink refused a block (the bytes are
  // then not taken) or when no stream is started.
  bool Put(std::string_view bytes);
  // Waits until everything handed over has reached the sink; false when the
  // sink refused a block. The stream stays open for more.
  bool Finish();
  // Drops what was not yet written, waits for the block under way and lets
  // the sink go: it is not called again.
  void Stop();

  static constexpr std::size_t kBlockBytes = 1024 * 1024;
  static constexpr std::size_t kBlocks = 4;

 private:
  bool Submit();
  void DropWaiting();
  void Work();

  const std::size_t m_blockBytes;
  Sink m_sink;            // the worker's while blocks are out, else the producer's
  std::string m_current;  // the block being filled by the producer

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::string> m_full;   // waiting to be written
  std::vector<std::string> m_free;  // empty blocks
  bool m_working = false;           // the worker is in the sink
  bool m_failed = false;            // the sink refused a block of this stream
  bool m_stopping = false;
  std::thread m_worker;  // last: starts once everything above exists
};

}  // namespace kr7314
