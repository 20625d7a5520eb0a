// The real timer and worker services the program runs on.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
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

// The first use of OpenCL on a worker (an export, the live preview) while the player's threads
// read the environment must not change it: a platform that adds a variable as it loads (pocl)
// would free the array other threads walk. The program loads OpenCL before its threads start;
// a fresh process started as the program starts, with the environment this one was given
// (/proc/self/environ, not what this process's own OpenCL load added since), then finds
// nothing added by that first use.
TEST(ProcessStart, FirstOpenCLUseLeavesTheEnvironmentAlone) {
  QFile given(QStringLiteral("/proc/self/environ"));
  ASSERT_TRUE(given.open(QIODevice::ReadOnly));
  QProcessEnvironment environment;
  for (const QByteArray& entry : given.readAll().split('\0')) {
    const qsizetype equals = entry.indexOf('=');
    if (equals > 0) environment.insert(QString::fromLocal8Bit(entry.left(equals)), QString::fromLocal8Bit(entry.mid(equals + 1)));
  }
  QProcess child;
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(), {"--print-environment-change"});
  ASSERT_TRUE(child.waitForFinished(300'000));
  EXPECT_EQ(child.exitCode(), 0);
  EXPECT_EQ(child.readAllStandardOutput().toStdString(), "") << "added by the first use of OpenCL";
}

}  // namespace
}  // namespace qm
