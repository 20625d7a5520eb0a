#pragma once
// Timers on the GUI thread. The real one runs on QTimer; tests use a clock they move by hand,
// so no test sleeps.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace qm {

class Scheduler {
 public:
  using TimerId = std::uint64_t;
  virtual ~Scheduler() = default;
  // Calls `action` on the GUI thread once `interval` has passed, and then every `interval`
  // when `repeating`. The id is never 0.
  virtual TimerId start(std::chrono::milliseconds interval, bool repeating, std::function<void()> action) = 0;
  // Stops a timer; an unknown, finished or 0 id is ignored. Safe inside the timer's own action.
  virtual void cancel(TimerId id) = 0;
};

class QtScheduler final : public Scheduler {
 public:
  QtScheduler();
  ~QtScheduler() override;
  TimerId start(std::chrono::milliseconds interval, bool repeating, std::function<void()> action) override;
  void cancel(TimerId id) override;

 private:
  TimerId nextId_ = 1;
  TimerId firing_ = 0;  // the timer whose action is running
  std::map<TimerId, QTimer*> timers_;
};

}  // namespace qm
