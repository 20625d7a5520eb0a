#pragma once
// Timers on a clock that moves only when the test says so.

#include <chrono>
#include <map>

#include "QuillmontApp/model/Scheduler.hpp"

namespace qm::fakes {

class ManualScheduler final : public Scheduler {
 public:
  TimerId start(std::chrono::milliseconds interval, bool repeating, std::function<void()> action) override {
    const TimerId id = nextId_++;
    timers_[id] = Timer{now_ + interval, interval, repeating, std::move(action)};
    return id;
  }
  void cancel(TimerId id) override { timers_.erase(id); }

  // Moves the clock forward, firing every timer that falls due, in time order.
  void advance(std::chrono::milliseconds step) {
    const auto end = now_ + step;
    for (;;) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due)) next = it;
      if (next == timers_.end()) break;
      now_ = next->second.due;
      auto action = next->second.action;  // the action may cancel its own timer
      if (next->second.repeating)
        next->second.due += next->second.interval;
      else
        timers_.erase(next);
      action();
    }
    now_ = end;
  }
  std::size_t activeTimers() const { return timers_.size(); }

 private:
  struct Timer {
    std::chrono::milliseconds due;
    std::chrono::milliseconds interval;
    bool repeating;
    std::function<void()> action;
  };
  std::chrono::milliseconds now_{0};
  TimerId nextId_ = 1;
  std::map<TimerId, Timer> timers_;
};

}  // namespace qm::fakes
