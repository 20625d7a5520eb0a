// The real timer and worker services the program runs on.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <future>
#include <vector>

#include "QuillmontApp/model/Executor.hpp"
#include "QuillmontApp/model/Scheduler.hpp"

namespace qm {
namespace {

// Runs the event loop until `done` holds (timers of 0 ms fire on the next pass).
template <typename Predicate>
bool processEventsUntil(Predicate done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

TEST(QtScheduler, OnceRepeatingAndCancelledTimers) {
  QtScheduler scheduler;
  int once = 0, repeated = 0, cancelled = 0;
  scheduler.start(std::chrono::milliseconds(0), false, [&] { ++once; });
  const auto never = scheduler.start(std::chrono::milliseconds(0), false, [&] { ++cancelled; });
  scheduler.cancel(never);
  Scheduler::TimerId repeating = 0;
  repeating = scheduler.start(std::chrono::milliseconds(0), true, [&] {
    if (++repeated == 3) scheduler.cancel(repeating);  // stops itself from inside its action
  });
  scheduler.cancel(0);
  scheduler.cancel(9999);
  ASSERT_TRUE(processEventsUntil([&] { return repeated == 3 && once == 1; }));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(once, 1);
  EXPECT_EQ(repeated, 3);
  EXPECT_EQ(cancelled, 0);
}

TEST(ThreadPoolExecutor, RunsEverythingAndIsDestroyedOnlyAfterItsRunningWork) {
  std::atomic<int> done{0};
  {
    ThreadPoolExecutor pool(3);
    for (int i = 0; i < 20; ++i) pool.run([&] { ++done; });
    pool.waitForIdle();
    EXPECT_EQ(done.load(), 20);
  }
  // A worker held by a running task while the pool is destroyed from another thread.
  std::promise<void> started, release;
  std::shared_future<void> releaseSignal = release.get_future().share();
  std::atomic<bool> finished{false};
  auto pool = std::make_unique<ThreadPoolExecutor>(1);
  pool->run([&] {
    started.set_value();
    releaseSignal.wait();
    finished = true;
  });
  for (int i = 0; i < 5; ++i) pool->run([] {});
  started.get_future().wait();
  auto destroyer = std::async(std::launch::async, [&] { pool.reset(); });
  release.set_value();
  destroyer.get();
  EXPECT_TRUE(finished.load()) << "the destructor returned before the running work ended";
}

}  // namespace
}  // namespace qm
