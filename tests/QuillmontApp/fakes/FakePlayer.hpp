#pragma once
// A player that plays nothing: it remembers what it was given, and its playhead is set by hand.

#include <optional>
#include <utility>
#include <vector>

#include "QuillmontApp/model/Player.hpp"

namespace qm::fakes {

class FakePlayer final : public Player {
 public:
  void setSource(const std::filesystem::path& path, int videoTrackIndex) override {
    source = std::make_pair(path, videoTrackIndex);
    sources.push_back(*source);
    playhead = 0;
  }
  void clearSource() override {
    source.reset();
    ++clearCount;
  }
  double currentTime() const override { return playhead; }
  void seek(double seconds) override {
    seeks.push_back(seconds);
    playhead = seconds;
  }
  void play() override { playing = true; }
  void pause() override { playing = false; }
  bool isPlaying() const override { return playing; }

  std::optional<std::pair<std::filesystem::path, int>> source;
  std::vector<std::pair<std::filesystem::path, int>> sources;  // every setSource, in order
  int clearCount = 0;
  double playhead = 0;
  std::vector<double> seeks;  // every seek, in order
  bool playing = false;
};

}  // namespace qm::fakes
