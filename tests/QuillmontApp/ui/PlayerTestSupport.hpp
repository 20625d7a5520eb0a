#pragma once
// Shared by the player's tests: a frame-numbered clip made once per test program, and a wait
// that runs the GUI thread's events until a condition holds.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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

 private:
  const std::filesystem::path& made(std::filesystem::path& path, const char* name,
                                    const testkit::FrameNumberClipSettings& settings) const {
    if (path.empty()) {
      testkit::writeFrameNumberClip(dir_.file(name), settings);
      path = dir_.file(name);
    }
    return path;
  }
  testkit::TemporaryDirectory dir_;
  mutable std::filesystem::path twoEyes_, oneEye_, withSound_;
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
