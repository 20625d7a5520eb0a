#pragma once
// Shared by the player's tests: a frame-numbered clip made once per test program, and a wait
// that runs the GUI thread's events until a condition holds.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <filesystem>
#include <functional>
#include <memory>

#include "testkit/FrameNumberClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm::playertest {

// 13.75 s at 24 frames per second: frame n starts at n / 24 s.
constexpr int kFramesPerSecond = 24;
constexpr int kFrameCount = 330;

struct Clips {
  testkit::TemporaryDirectory dir;
  std::filesystem::path twoEyes = dir.file("two-eyes.vad");
  std::filesystem::path oneEye = dir.file("one-eye.vad");
  std::filesystem::path withSound = dir.file("with-sound.vad");
  Clips() {
    testkit::writeFrameNumberClip(twoEyes, {.frameCount = kFrameCount});
    testkit::writeFrameNumberClip(oneEye, {.frameCount = 48, .videoTracks = 1});
    testkit::writeFrameNumberClip(withSound, {.frameCount = 48, .audioSeconds = 2.0});
  }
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

}  // namespace qm::playertest
