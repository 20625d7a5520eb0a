#pragma once
// Small clips for the application's tests, written by testkit at test time. Video samples are
// placeholders: the movie reader sees the tracks, their sizes, rates and durations, which is
// all that probing reads.

#include <array>
#include <filesystem>
#include <vector>

#include "VADCore/PixelBuffer.hpp"
#include "testkit/HEVCSampleEncoder.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TelemetryClipWriter.hpp"

namespace qm::apptest {

enum class ClipTelemetry { camera, drone, none };

struct ClipShape {
  ClipTelemetry telemetry = ClipTelemetry::camera;
  std::size_t frames = 6;
  std::uint32_t timescale = 30000;
  std::uint32_t frameDuration = 1001;  // 29.97 frames per second
  std::uint16_t leftWidth = 96, leftHeight = 64;   // video track 1
  std::uint16_t rightWidth = 64, rightHeight = 48; // video track 0
  int videoTracks = 2;                              // 2, 1 (right eye only) or 0
  std::uint32_t leftFrameDuration = 0;              // 0: frameDuration; else the left eye's own
};

// Real HEVC pictures of a flat grey, so that the movie reader opens the track.
inline void encodeEye(testkit::ClipVideoTrack& track, std::uint16_t width, std::uint16_t height, std::size_t frames) {
  testkit::HEVCSampleEncoder encoder({.width = width, .height = height});
  PixelBuffer picture(PixelFormat::BGRA8, width, height);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.writeRGBA(x, y, grey);
  for (std::size_t i = 0; i < frames; ++i) encoder.append(picture);
  testkit::HEVCStream stream = encoder.finish();
  track.width = width;
  track.height = height;
  track.configurationBoxes = {testkit::Box::leaf("hvcC", stream.hvcC)};
  track.samples = std::move(stream.samples);
  track.syncSamples = std::move(stream.syncSamples);
}

inline testkit::TelemetryClipContent clipContent(const ClipShape& shape) {
  testkit::TelemetryClipContent clip;
  clip.frameCount = shape.frames;
  clip.timescale = shape.timescale;
  clip.frameDuration = shape.frameDuration;
  encodeEye(clip.leftEye, shape.leftWidth, shape.leftHeight, shape.frames);
  encodeEye(clip.rightEye, shape.rightWidth, shape.rightHeight, shape.frames);
  clip.audio.reset();
  if (shape.leftFrameDuration != 0) clip.leftEye.durations.assign(shape.frames, shape.leftFrameDuration);
  switch (shape.telemetry) {
    case ClipTelemetry::camera:
      clip.fusedQuaternions.assign(shape.frames, {1, 0, 0, 0});
      clip.gravityVectors.assign(shape.frames, {0, -1, 0});
      break;
    case ClipTelemetry::drone: {
      testkit::TelemetryWindow window;
      window.imuTimestamp = 1000;
      window.quaternions = {{1, 0, 0, 0}, {0.99f, 0.1f, 0, 0}};
      clip.windows.assign(shape.frames, window);
      break;
    }
    case ClipTelemetry::none:
      clip.includeTelemetry = false;
      break;
  }
  return clip;
}

inline std::filesystem::path writeClip(const std::filesystem::path& path, const ClipShape& shape = {}) {
  std::filesystem::create_directories(path.parent_path());
  testkit::MovieContent movie = testkit::telemetryClipMovie(clipContent(shape));
  // Tracks 0 and 1 are the eyes; drop the left, then the right, to leave fewer video tracks.
  if (shape.videoTracks < 2) movie.tracks.erase(movie.tracks.begin() + 1);
  if (shape.videoTracks < 1) movie.tracks.erase(movie.tracks.begin());
  testkit::writeMovieFile(path, movie);
  return path;
}

// A two-frame 384-px scene clip whose right eye is turned by yaw 1.5°, pitch -0.8° and roll 2°
// against the left, for the automatic alignment to measure.
inline void writeTurnedRightEyeSceneClip(const std::filesystem::path& path) {
  testkit::SyntheticSceneSettings scene;
  scene.width = scene.height = 384;
  scene.frameCount = 2;
  scene.lens.fieldOfViewDeg = 190;
  scene.audio = false;
  scene.rightEyeRotation = testkit::SceneRotation::axisAngleDeg(0, 1, 0, 1.5) *
                           testkit::SceneRotation::axisAngleDeg(1, 0, 0, -0.8) *
                           testkit::SceneRotation::axisAngleDeg(0, 0, 1, 2.0);
  testkit::writeSyntheticSceneClip(path, scene);
}

}  // namespace qm::apptest
