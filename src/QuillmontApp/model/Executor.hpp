#pragma once
// Where long work runs: worker threads for the program, the calling thread in tests. Work
// never touches the model; it copies what it needs and posts its results back to the GUI
// thread (QMetaObject::invokeMethod with the model as context and a queued connection).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qm {

class Executor {
 public:
  virtual ~Executor() = default;
  virtual void run(std::function<void()> work) = 0;
};

// A fixed set of worker threads taking work in order. Destruction drops the work that has not
// started and waits for the work that runs, so nothing outlives the owner of the pool.
class ThreadPoolExecutor final : public Executor {
 public:
  // 0 threads: as many as the machine has cores, at least 2.
  explicit ThreadPoolExecutor(unsigned threads = 0);
  ~ThreadPoolExecutor() override;
  ThreadPoolExecutor(const ThreadPoolExecutor&) = delete;
  ThreadPoolExecutor& operator=(const ThreadPoolExecutor&) = delete;

  void run(std::function<void()> work) override;
  // Blocks until no work is queued or running.
  void waitForIdle();

 private:
  void workerLoop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  unsigned running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qm
