#pragma once
// What the residual de-warp tests share: the jitter-on-pan clip they de-warp, its sizes, the
// motion measure, and testkit's file helpers.

#include "testkit/FileContents.hpp"
#include "testkit/FolderNames.hpp"
#include "testkit/JitterPanMovie.hpp"

namespace qm::residualtest {

inline constexpr int kEye = 128;
inline constexpr int kFrames = 30;
inline constexpr double kJitter = 3.0;
inline constexpr double kSigma = 2.0;  // window radius 6 frames
inline constexpr int kEdge = 6;

inline testkit::JitterPanMovieSettings jitterSettings() {
  testkit::JitterPanMovieSettings s;
  s.eyeWidth = s.height = kEye;
  s.frameCount = kFrames;
  s.panPixelsPerFrame = 1.0;
  s.jitterPixels = {{{kJitter, 0.0}, {0.0, -kJitter}}};  // left eye in x, right eye in y
  s.audioSeconds = 1.0;
  return s;
}

// Frame-to-frame motion of one eye along one axis: its mean (the pan) and its RMS spread
// around the mean (the jitter).
struct Motion {
  double mean = 0, jitter = 0;
};

using testkit::readAll;

}  // namespace qm::residualtest
