#include "QuillmontApp/ui/PlaybackClock.hpp"

namespace qm {

double PlaybackClock::now() const {
  if (!running_) return anchorSeconds_;
  return anchorSeconds_ + std::chrono::duration<double>(Clock::now() - anchorWall_).count();
}

void PlaybackClock::setTime(double seconds) {
  anchorSeconds_ = seconds;
  anchorWall_ = Clock::now();
}

void PlaybackClock::start() {
  if (running_) return;
  anchorWall_ = Clock::now();
  running_ = true;
}

void PlaybackClock::stop() {
  if (!running_) return;
  anchorSeconds_ = now();
  running_ = false;
}

}  // namespace qm
