#pragma once
// Shared by the player's tests: frame-numbered clips made once per test program, and a wait
// that runs the GUI thread's events until a condition holds.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

#include "QuillmontApp/model/Player.hpp"
#include "testkit/FrameNumberClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm::playertest {

// The two-eye clip: 13.75 s at 24 frames per second, frame n starting at n / 24 s.
constexpr int kFramesPerSecond = 24;
constexpr int kFrameCount = 330;

// The clips cut short: 2 s of two eyes and a tone at 30 frames per second, cut in the round of
// chunks of frame 20, so that the clip holds its first 20 frames whole (0.667 s, 400/600 s).
constexpr int kCutFramesPerSecond = 30;
constexpr int kCutWholeFrames = 20;

// Each clip is written once per test program, when a test first asks for it.
class Clips {
 public:
  const std::filesystem::path& twoEyes() const {
    return made(twoEyes_, "two-eyes.vad", {.frameCount = kFrameCount});
  }
  const std::filesystem::path& oneEye() const {  // 2 s, video track 0 only
    return made(oneEye_, "one-eye.vad", {.frameCount = 48, .videoTracks = 1});
  }
  const std::filesystem::path& withSound() const {  // 2 s, two eyes and a tone
    return made(withSound_, "with-sound.vad", {.frameCount = 48, .audioSeconds = 2.0});
  }
  // Cut inside the right eye's frame 20: neither eye holds frame 20.
  const std::filesystem::path& cutInRightEye() const { return cut(cutInRightEye_, "cut-in-right-eye.vad", 0); }
  // Cut inside a sound packet after both eyes' frame 20: the left eye holds frame 20 whole, but
  // its telemetry is missing, so the clip's whole part still ends where frame 20 begins.
  const std::filesystem::path& cutInSound() const { return cut(cutInSound_, "cut-in-sound.vad", 2); }

 private:
  const std::filesystem::path& made(std::filesystem::path& path, const char* name,
                                    const testkit::FrameNumberClipSettings& settings) const {
    if (path.empty()) {
      testkit::writeFrameNumberClip(dir_.file(name), settings);
      path = dir_.file(name);
    }
    return path;
  }
  // Tracks of the clip: 0 the right eye, 1 the left eye, 2 the sound, 3 the telemetry.
  const std::filesystem::path& cut(std::filesystem::path& path, const char* name, std::size_t track) const {
    if (path.empty()) {
      const testkit::MovieLayout layout = testkit::writeFrameNumberClip(
          dir_.file(name), {.width = 64, .height = 64, .frameCount = 2 * kCutFramesPerSecond, .timescale = 3000,
                            .frameDuration = 3000 / kCutFramesPerSecond, .audioSeconds = 2.0});
      testkit::cutInsideSample(dir_.file(name), layout, track, kCutWholeFrames);
      path = dir_.file(name);
    }
    return path;
  }
  testkit::TemporaryDirectory dir_;
  mutable std::filesystem::path twoEyes_, oneEye_, withSound_, cutInRightEye_, cutInSound_;
};

inline const Clips& clips() {
  static const auto made = std::make_unique<Clips>();
  return *made;
}

// Runs events until `done` holds; false when it still does not after `timeoutMs`.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

// The number of the frame a player shows; {-1, -1} before its first frame.
inline testkit::FrameNumber shownNumber(const Player& player) {
  const auto frame = player.currentFrame();
  return frame ? testkit::readFrameNumber(frame->pixels) : testkit::FrameNumber{-1, -1};
}

}  // namespace qm::playertest
