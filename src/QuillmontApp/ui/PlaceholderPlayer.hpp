#pragma once
// A player that decodes nothing: it keeps the clip it was given and puts its playhead where a
// seek puts it; play and pause only change its state. It stands in until the player on the
// media layer is in the program.

#include "QuillmontApp/model/Player.hpp"

namespace qm {

class PlaceholderPlayer final : public Player {
 public:
  void setSource(const std::filesystem::path&, int) override { playhead_ = 0; }
  void clearSource() override { playing_ = false; }
  double currentTime() const override { return playhead_; }
  void seek(double seconds) override { playhead_ = seconds; }
  void play() override { playing_ = true; }
  void pause() override { playing_ = false; }
  bool isPlaying() const override { return playing_; }

 private:
  double playhead_ = 0;
  bool playing_ = false;
};

}  // namespace qm
