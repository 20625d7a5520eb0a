#pragma once
// The preview player as the model sees it: what it plays and where its playhead is.

#include <filesystem>

namespace qm {

class Player {
 public:
  virtual ~Player() = default;
  // Plays `path`, showing only the video track at zero-based `videoTrackIndex` (the first
  // video track when the clip has no such track); the playhead goes to 0.
  virtual void setSource(const std::filesystem::path& path, int videoTrackIndex) = 0;
  // Plays nothing.
  virtual void clearSource() = 0;
  // The playhead in seconds.
  virtual double currentTime() const = 0;
  // Moves the playhead to `seconds`: the picture shown is the frame showing at that time.
  virtual void seek(double seconds) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual bool isPlaying() const = 0;
};

}  // namespace qm
