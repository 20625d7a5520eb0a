#pragma once
// Clips at the camera's own sizes and bit rates, made quickly enough for 5760-pixel eyes: a
// detailed texture that drifts from frame to frame under fresh sensor-like grain, so that the
// encoder spends its bit rate on every frame as it does on real footage (HEVC Main, 8-bit 4:2:0,
// BT.709, libx265 "ultrafast", no B-frames). For benchmarks of decoding, playback and preview.
//
//   CameraPatternSettings s{.width = 3840, .height = 3840, .frameCount = 60};
//   writeCameraPatternMovie(dir.file("eye.mov"), s);   // one eye, one video track
//   writeCameraPatternClip(dir.file("clip.vad"), s);   // two eyes laid out as the camera's,
//                                                      // with a still camera's telemetry

#include <cstdint>
#include <filesystem>

#include "VADCore/PixelBuffer.hpp"

namespace qm::testkit {

struct CameraPatternSettings {
  int width = 256, height = 256;     // of each eye; even, at least 16
  int frameCount = 30;
  int frameRate = 30;                // frames per second
  std::int64_t bitRate = 80'000'000; // average, per eye, in bits per second
};

// The 'BGRA' picture of frame `frame`.
PixelBuffer cameraPatternPicture(int width, int height, int frame);

// One HEVC eye in a QuickTime movie, written by the media layer's MovieWriter. Throws
// std::invalid_argument for unusable settings, MediaError when writing fails.
void writeCameraPatternMovie(const std::filesystem::path& path, const CameraPatternSettings& settings);

// A ".vad" clip: video track 0 the right eye, 1 the left eye, and a telemetry track of a camera
// that holds still (identity orientation, gravity straight down); no audio. Both eyes carry the
// same pictures, encoded once (half the time to make). Throws
// std::invalid_argument for unusable settings, std::runtime_error when encoding fails.
void writeCameraPatternClip(const std::filesystem::path& path, const CameraPatternSettings& settings);

}  // namespace qm::testkit
