#pragma once
// A player that plays nothing: it remembers what it was given, and its playhead, length and
// frame are set by hand.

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
    setPlaying(false);
  }
  void clearSource() override {
    source.reset();
    ++clearCount;
    setPlaying(false);
  }
  double currentTime() const override { return playhead; }
  double duration() const override { return length; }
  void play() override { setPlaying(true); }
  void pause() override { setPlaying(false); }
  bool isPlaying() const override { return playing; }
  void seek(double seconds) override {
    seeks.push_back(seconds);
    playhead = seconds;
  }
  std::shared_ptr<const PlayerFrame> currentFrame() const override { return frame; }
  void setFrameTap(std::shared_ptr<PlayerFrameMailbox> newTap) override {
    tap = std::move(newTap);
    if (tap && frame) tap->post(frame);
  }

  // Makes `newFrame` current, as the real player does when a frame's time has come.
  void showFrame(std::shared_ptr<const PlayerFrame> newFrame) {
    frame = std::move(newFrame);
    if (tap && frame) tap->post(frame);
    emit frameChanged();
  }
  void setPlaying(bool value) {
    if (playing == value) return;
    playing = value;
    emit playingChanged();
  }

  std::optional<std::pair<std::filesystem::path, int>> source;
  std::vector<std::pair<std::filesystem::path, int>> sources;  // every setSource, in order
  std::vector<double> seeks;                                   // every seek, in order
  int clearCount = 0;
  double playhead = 0;
  double length = 0;
  bool playing = false;
  std::shared_ptr<const PlayerFrame> frame;
  std::shared_ptr<PlayerFrameMailbox> tap;
};

}  // namespace qm::fakes
