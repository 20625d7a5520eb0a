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

  std::optional<std::pair<std::filesystem::path, int>> source;
  std::vector<std::pair<std::filesystem::path, int>> sources;  // every setSource, in order
  int clearCount = 0;
  double playhead = 0;
};

}  // namespace qm::fakes
