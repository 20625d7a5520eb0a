#pragma once
// The player's clock: a media time that runs with the steady clock while playing and stands
// still while paused. Used on the GUI thread only.

#include <chrono>

namespace qm {

class PlaybackClock {
 public:
  using Clock = std::chrono::steady_clock;

  // The media time now, in seconds.
  double now() const;
  // Moves the clock to `seconds`; it keeps running when it was.
  void setTime(double seconds);
  void start();
  void stop();
  bool isRunning() const { return running_; }

 private:
  double anchorSeconds_ = 0;    // media time at anchorWall_ (the time itself while stopped)
  Clock::time_point anchorWall_;
  bool running_ = false;
};

}  // namespace qm
