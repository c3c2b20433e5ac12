#pragma once
// The threads that serve connections. httplib serves a connection on one
// thread from its accept to its close, so a fixed pool is taken by as many
// slow or idle callers; this pool starts another thread whenever no thread is
// free for a connection, up to `maxThreads`, so that slow workshop links do
// not keep the others waiting.
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kr7314svc {

class WorkerPool : public httplib::TaskQueue {
 public:
  explicit WorkerPool(std::size_t maxThreads);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void enqueue(std::function<void()> job) override;
  // Runs the jobs queued already, then ends every thread.
  void shutdown() override;

  std::size_t Threads() const;

 private:
  void Work();

  const std::size_t maxThreads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace kr7314svc
