#pragma once
// The program's player on the media layer. A source plays one video track (track 1, the left
// eye of a two-eye clip, or track 0 when the clip has only one), decoded on a thread of its own
// into a small bounded queue; the GUI thread shows each frame when the clock reaches its time
// and skips frames that are already late. Sound, when the clip has some and an audio device
// opens, goes to that device; otherwise the player runs silently on a steady clock.
//
// Seeks are exact: the frame showing at the time asked for becomes the current frame, by
// reopening the reader at that time. A seek asked for while an earlier one has not started
// replaces it (dragging the slider ends on its last position).
//
//   MediaPlayer player;
//   player.setSource(clip, 1);
//   QObject::connect(&player, &Player::frameChanged, view, [&] { draw(player.currentFrame()); });
//   player.play();

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "QuillmontApp/model/Player.hpp"
#include "QuillmontApp/ui/PlaybackClock.hpp"

class QTimer;

namespace qm {

class PlayerAudioOutput;
class PlayerVideoDecoder;

struct MediaPlayerOptions {
  bool audio = true;  // false: always silent, even where an audio device opens
};

class MediaPlayer final : public Player {
  Q_OBJECT

 public:
  explicit MediaPlayer(QObject* parent = nullptr);
  explicit MediaPlayer(MediaPlayerOptions options, QObject* parent = nullptr);
  // Stops decoding and sound; joins the decoder's thread.
  ~MediaPlayer() override;

  void setSource(const std::filesystem::path& path, int videoTrackIndex) override;
  void clearSource() override;
  double currentTime() const override;
  double duration() const override { return duration_; }
  void play() override;
  void pause() override;
  bool isPlaying() const override { return playing_; }
  void seek(double seconds) override;
  std::shared_ptr<const PlayerFrame> currentFrame() const override { return current_; }
  void setFrameTap(std::shared_ptr<PlayerFrameMailbox> tap) override;

  // The zero-based video track shown, once the source is open; -1 before and without one.
  int videoTrackIndex() const { return videoTrackIndex_; }
  // True while the last frame shows and nothing follows it (or the source has no frame):
  // Play starts again from the beginning.
  bool atEnd() const;
  // Frames decoded ahead of the one showing, waiting for their time.
  std::size_t framesAhead() const;
  // Frames skipped because a later one was already due when they were decoded.
  std::uint64_t droppedFrames() const { return droppedFrames_; }
  // True while sound goes to an audio device.
  bool hasSound() const;
  // Why the source could not be opened or decoded; empty when it plays.
  const std::string& lastError() const { return lastError_; }

 private:
  void requestDecoding(double startSeconds);
  void postPresent();
  void present();
  void applySourceInfo();
  void show(std::shared_ptr<const PlayerFrame> frame);
  void scheduleNextPresent();
  void finishAtEnd();
  void setPlaying(bool playing);
  void runClock(bool run);
  void setDuration(double duration);

  PlaybackClock clock_;
  QTimer* presentTimer_ = nullptr;
  std::unique_ptr<PlayerAudioOutput> audio_;
  std::atomic<bool> presentPosted_{false};      // a present() is queued on the GUI thread
  std::unique_ptr<PlayerVideoDecoder> decoder_;  // its thread is stopped first of all

  std::filesystem::path path_;
  int requestedTrack_ = 1;
  int videoTrackIndex_ = -1;
  std::uint64_t serial_ = 0;        // of the newest request to the decoder
  std::uint64_t sourceSerial_ = 0;  // of the request that opened the current source
  bool awaitingFirstFrame_ = false; // after a new source or a seek, until its first frame shows
  bool playing_ = false;
  double duration_ = 0;
  std::shared_ptr<const PlayerFrame> current_;
  std::shared_ptr<PlayerFrameMailbox> tap_;
  int largestFrameSide_ = 0;  // the attached tap's, while it asks for smaller frames
  std::uint64_t droppedFrames_ = 0;
  std::string lastError_;
};

}  // namespace qm
