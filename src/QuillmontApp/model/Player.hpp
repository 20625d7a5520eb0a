#pragma once
// The preview player as the model and the views see it: what it plays, where its playhead is,
// playing and pausing, seeking, and the decoded frames. It lives on the GUI thread; its signals
// are emitted there. The real one decodes on its own thread (ui/MediaPlayer); tests use a fake.

#include <QObject>
#include <filesystem>
#include <memory>

#include "QuillmontApp/model/PlayerFrame.hpp"
#include "QuillmontApp/model/PlayerFrameMailbox.hpp"

namespace qm {

class Player : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~Player() override = default;

  // Plays `path`, showing only the video track at zero-based `videoTrackIndex` (the first
  // video track when the clip has no such track); the playhead goes to 0, paused.
  virtual void setSource(const std::filesystem::path& path, int videoTrackIndex) = 0;
  // Plays nothing.
  virtual void clearSource() = 0;
  // The playhead in seconds.
  virtual double currentTime() const = 0;
  // The length of the source in seconds; 0 with no source or one that could not be opened. A
  // clip cut short is as long as the part it holds whole (as the clip list shows it): playing
  // and seeking stay within it.
  virtual double duration() const = 0;

  virtual void play() = 0;
  virtual void pause() = 0;
  virtual bool isPlaying() const = 0;

  // Moves the playhead to `seconds` (clamped to the source) and shows the frame showing at that
  // time, exactly. currentTime() gives `seconds` at once. A seek asked for while an earlier one
  // is still waiting to be carried out replaces it, so dragging a slider ends on the last
  // position without working through every one before it. Playing goes on from there.
  virtual void seek(double seconds) = 0;

  // The frame on screen now: the newest decoded frame whose time has come; null with no
  // source and before a new source's first frame.
  virtual std::shared_ptr<const PlayerFrame> currentFrame() const = 0;

  // The frame tap: every frame that becomes current is also posted to `tap` (the current one at
  // once, when there is one); null detaches. One tap at a time; a new one replaces the old.
  // While a tap that asks for smaller frames (PlayerFrameMailbox::largestFrameSide) is attached,
  // the frames decoded from then on, shown ones included, are no larger than it asks.
  virtual void setFrameTap(std::shared_ptr<PlayerFrameMailbox> tap) = 0;

 signals:
  void frameChanged();     // currentFrame() changed
  void playingChanged();   // isPlaying() changed
  void durationChanged();  // duration() changed (a new source was opened or cleared)
};

}  // namespace qm
