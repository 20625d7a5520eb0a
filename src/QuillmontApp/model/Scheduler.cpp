#include "QuillmontApp/model/Scheduler.hpp"

#include <QTimer>

namespace qm {

QtScheduler::QtScheduler() = default;

QtScheduler::~QtScheduler() {
  for (auto& [id, timer] : timers_) delete timer;
}

Scheduler::TimerId QtScheduler::start(std::chrono::milliseconds interval, bool repeating,
                                      std::function<void()> action) {
  const TimerId id = nextId_++;
  auto* timer = new QTimer();
  timer->setSingleShot(!repeating);
  timer->setInterval(interval);
  timers_[id] = timer;
  QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeating, action = std::move(action)] {
    firing_ = id;
    if (!repeating) cancel(id);  // deleted later, so this lambda and its action live on
    action();
    firing_ = 0;
  });
  timer->start();
  return id;
}

void QtScheduler::cancel(TimerId id) {
  const auto it = timers_.find(id);
  if (it == timers_.end()) return;
  QTimer* timer = it->second;
  timers_.erase(it);
  timer->stop();
  if (id == firing_)
    timer->deleteLater();  // inside its own timeout
  else
    delete timer;
}

}  // namespace qm
