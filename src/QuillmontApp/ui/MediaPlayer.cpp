#include "QuillmontApp/ui/MediaPlayer.hpp"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "QuillmontApp/ui/PlayerAudioOutput.hpp"
#include "QuillmontApp/ui/PlayerVideoDecoder.hpp"

namespace qm {

namespace {

// Longest wait between two looks at the queue while playing; frames due sooner are shown on
// time, and a decoder that falls behind is noticed within this.
constexpr int kMaxPresentIntervalMs = 20;
// Shorter than any frame: a seek to the end decodes from this much before it.
constexpr double kEndMargin = 0.001;

}  // namespace

MediaPlayer::MediaPlayer(QObject* parent) : MediaPlayer(MediaPlayerOptions{}, parent) {}

MediaPlayer::MediaPlayer(MediaPlayerOptions options, QObject* parent)
    : Player(parent), presentTimer_(new QTimer(this)) {
  presentTimer_->setSingleShot(true);
  presentTimer_->setTimerType(Qt::PreciseTimer);
  connect(presentTimer_, &QTimer::timeout, this, &MediaPlayer::present);
  if (options.audio) audio_ = std::make_unique<PlayerAudioOutput>();
  decoder_ = std::make_unique<PlayerVideoDecoder>([this] { postPresent(); });
}

MediaPlayer::~MediaPlayer() {
  // The decoder's thread posts to this object: stop it before anything else goes. What it
  // posted and this object has not handled yet is dropped with the object.
  decoder_.reset();
  audio_.reset();
}

void MediaPlayer::setSource(const std::filesystem::path& path, int videoTrackIndex) {
  setPlaying(false);
  path_ = path;
  requestedTrack_ = videoTrackIndex;
  videoTrackIndex_ = -1;
  lastError_.clear();
  sourceSerial_ = serial_ + 1;
  setDuration(0);
  show(nullptr);
  clock_.setTime(0);
  requestDecoding(0);
  if (audio_) audio_->setSource(path, 0);
}

void MediaPlayer::clearSource() { setSource({}, 1); }

double MediaPlayer::currentTime() const {
  if (path_.empty()) return 0;
  const double t = std::max(clock_.now(), 0.0);
  return duration_ > 0 ? std::min(t, duration_) : t;
}

void MediaPlayer::play() {
  if (path_.empty() || playing_) return;
  // At the end, playing starts again from the beginning. The end is the last frame showing, not
  // the clip's duration on the clock: the slider's last step may lie a little before it.
  if (atEnd()) seek(0);
  setPlaying(true);
  if (!awaitingFirstFrame_) runClock(true);
  scheduleNextPresent();
}

void MediaPlayer::pause() {
  if (!playing_) return;
  setPlaying(false);
  presentTimer_->stop();
  // The frame due at the paused time shows now, so picture and playhead agree while paused.
  present();
}

void MediaPlayer::seek(double seconds) {
  if (path_.empty() || !std::isfinite(seconds)) return;
  double t = std::max(seconds, 0.0);
  if (duration_ > 0) t = std::min(t, duration_);
  // The clock and the sound wait at the new time until its frame is there, then go on from it.
  runClock(false);
  clock_.setTime(t);
  // Nothing starts at the very end: the last frame is the one showing there.
  requestDecoding(duration_ > 0 ? std::max(std::min(t, duration_ - kEndMargin), 0.0) : t);
  if (audio_) audio_->seek(t);
}

void MediaPlayer::setFrameTap(std::shared_ptr<PlayerFrameMailbox> tap) {
  tap_ = std::move(tap);
  if (tap_ && current_) tap_->post(current_);
  const int largestSide = tap_ ? tap_->largestFrameSide() : 0;
  // Only a limit below the views' own changes the frames' size.
  const auto effective = [](int side) {
    return side > 0 ? std::min(side, PlayerVideoDecoder::kPictureLimit) : PlayerVideoDecoder::kPictureLimit;
  };
  const bool sizeChanges = effective(largestSide) != effective(largestFrameSide_);
  largestFrameSide_ = largestSide;
  if (!sizeChanges) return;
  // Frames of the new size from the playhead on (the frame on screen is decoded again).
  if (!path_.empty()) seek(currentTime());
}

bool MediaPlayer::atEnd() const { return !path_.empty() && decoder_->endReached(serial_) && !decoder_->front(); }

std::size_t MediaPlayer::framesAhead() const { return decoder_->queuedFrames(); }

bool MediaPlayer::hasSound() const { return audio_ && audio_->hasDevice(); }

void MediaPlayer::requestDecoding(double startSeconds) {
  ++serial_;
  awaitingFirstFrame_ = !path_.empty();
  decoder_->request(path_, requestedTrack_, startSeconds, serial_, largestFrameSide_);
}

// Called on the decoder's thread: one present() queued at a time is enough.
void MediaPlayer::postPresent() {
  if (presentPosted_.exchange(true)) return;
  QMetaObject::invokeMethod(this, [this] { present(); }, Qt::QueuedConnection);
}

// Shows the newest frame whose time has come, dropping the earlier ones, and stops at the end.
void MediaPlayer::present() {
  presentPosted_.store(false);
  applySourceInfo();
  std::shared_ptr<const PlayerFrame> due;
  double now = clock_.now();
  while (const auto queued = decoder_->front()) {
    if (queued->serial != serial_) {
      decoder_->popFront();
      continue;
    }
    if (awaitingFirstFrame_) {
      // The frame a new source or a seek starts with shows at once.
      due = queued->frame;
      decoder_->popFront();
      awaitingFirstFrame_ = false;
      if (playing_) runClock(true);
      break;
    }
    if (queued->frame->presentationTime > now) break;
    if (due) ++droppedFrames_;
    due = queued->frame;
    decoder_->popFront();
  }
  if (due) show(std::move(due));
  if (!path_.empty() && decoder_->endReached(serial_) && !decoder_->front()) {
    awaitingFirstFrame_ = false;
    now = clock_.now();
    if (playing_ && (duration_ <= 0 || now >= duration_)) finishAtEnd();
  }
  scheduleNextPresent();
}

void MediaPlayer::applySourceInfo() {
  const auto info = decoder_->sourceInfo();
  if (!info || info->serial < sourceSerial_) return;
  videoTrackIndex_ = info->videoTrackIndex;
  lastError_ = info->error;
  setDuration(info->duration);
}

void MediaPlayer::show(std::shared_ptr<const PlayerFrame> frame) {
  if (frame == current_) return;
  current_ = std::move(frame);
  if (tap_ && current_) tap_->post(current_);
  emit frameChanged();
}

void MediaPlayer::scheduleNextPresent() {
  if (!playing_) {
    presentTimer_->stop();
    return;
  }
  int waitMs = kMaxPresentIntervalMs;
  if (const auto queued = decoder_->front(); queued && queued->serial == serial_ && !awaitingFirstFrame_) {
    const double untilDue = (queued->frame->presentationTime - clock_.now()) * 1000.0;
    waitMs = static_cast<int>(std::clamp(std::ceil(untilDue), 0.0, static_cast<double>(kMaxPresentIntervalMs)));
  }
  presentTimer_->start(waitMs);
}

void MediaPlayer::finishAtEnd() {
  setPlaying(false);
  if (duration_ > 0) clock_.setTime(duration_);
  presentTimer_->stop();
}

void MediaPlayer::setPlaying(bool playing) {
  if (playing_ == playing) return;
  playing_ = playing;
  if (!playing) runClock(false);
  emit playingChanged();
}

// The clock and the sound start and stop together.
void MediaPlayer::runClock(bool run) {
  if (run) {
    clock_.start();
    if (audio_) audio_->play();
  } else {
    clock_.stop();
    if (audio_) audio_->pause();
  }
}

void MediaPlayer::setDuration(double duration) {
  if (duration_ == duration) return;
  duration_ = duration;
  emit durationChanged();
}

}  // namespace qm
