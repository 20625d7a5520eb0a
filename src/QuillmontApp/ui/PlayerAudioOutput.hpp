#pragma once
// The player's sound: the source's first audio track, decoded and resampled on a thread of its
// own, played through the default audio device. Where no device opens (or the source has no
// sound) it does nothing, and the player runs on its own clock. GUI thread only.

#include <filesystem>
#include <memory>

namespace qm {

class PlayerAudioOutput {
 public:
  PlayerAudioOutput();
  ~PlayerAudioOutput();
  PlayerAudioOutput(const PlayerAudioOutput&) = delete;
  PlayerAudioOutput& operator=(const PlayerAudioOutput&) = delete;

  // True when an audio device is open.
  bool hasDevice() const;
  // Prepares the sound of `path` from `startSeconds`, paused; an empty path plays nothing.
  void setSource(const std::filesystem::path& path, double startSeconds);
  // Goes on from `startSeconds`, playing when it was.
  void seek(double startSeconds);
  void play();
  void pause();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm
