#pragma once
// Scene clips for the export job's tests, the settings that fit them, and the measure of how
// much an exported left eye moves from frame to frame (phase correlation, in pixels).

#include <cmath>
#include <filesystem>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "QuillmontApp/core/QueueItem.hpp"
#include "QuillmontApp/core/StabSettings.hpp"
#include "VADCore/PixelBuffer.hpp"
#include "VADMedia/VideoFrameReader.hpp"
#include "testkit/FrameNumberClip.hpp"
#include "testkit/SyntheticSceneClip.hpp"

namespace qm::apptest {

constexpr int kExportEye = 96;  // output pixels per eye side

// A camera that shakes about all three axes with changing speed.
inline testkit::SceneRotation shakingCamera(double f) {
  using testkit::SceneRotation;
  return SceneRotation::axisAngleDeg(0, 1, 0, 5.0 * std::sin(1.3 * f)) *
         SceneRotation::axisAngleDeg(1, 0, 0, 3.0 * std::cos(0.9 * f + 0.4)) *
         SceneRotation::axisAngleDeg(0, 0, 1, 1.5 * std::sin(0.7 * f));
}

// A camera whose heading jumps 2° left and right of straight ahead every frame.
inline testkit::SceneRotation jitteringCamera(double f) {
  const long frame = std::lround(f);
  return testkit::SceneRotation::axisAngleDeg(0, 1, 0, frame % 2 == 0 ? 2.0 : -2.0);
}

// One second at 15 frames per second, 128-pixel eyes, no audio.
inline testkit::SyntheticSceneTruth writeSceneClip(const std::filesystem::path& path,
                                                   std::function<testkit::SceneRotation(double)> orientation) {
  testkit::SyntheticSceneSettings scene;
  scene.width = scene.height = 128;
  scene.frameCount = 15;
  scene.frameRateNum = 15;
  scene.orientation = std::move(orientation);
  scene.textureFeatureDeg = 5;
  scene.audio = false;
  return testkit::writeSyntheticSceneClip(path, scene);
}

// Settings that export a scene clip small and fast: its ideal 180° lens, 96-pixel eyes,
// 8-bit HEVC, no rolling-shutter work.
inline StabSettings sceneExportSettings(StabilizationMode mode = StabilizationMode::lock) {
  StabSettings s;
  s.mode = mode;
  s.widthPerEye = s.heightPerEye = kExportEye;
  s.inputFovDeg = 180;
  s.lensDistortionEnabled = false;
  s.outputFovDeg = 110;
  s.codec = StereoVideoCodec::hevc;
  s.bitrateMbps = 8;
  s.includeAudio = false;
  s.rollingShutter = false;
  return s;
}

// A job of the first second of a clip: the whole of a scene clip.
inline QueueItem firstSecond() {
  QueueItem item;
  item.startSeconds = 0;
  item.endSeconds = 1;
  return item;
}

// The frame numbers the pictures of a movie's first video track carry (a clip made by
// testkit::writeFrameNumberClip), as a player that honours the edit list shows them.
inline std::vector<int> shownFrameNumbers(const std::filesystem::path& movie) {
  std::vector<int> frames;
  VideoFrameReader reader(movie, 0);
  while (auto f = reader.next()) frames.push_back(testkit::readFrameNumber(f->pixels).frame);
  return frames;
}

// Grey left-eye pictures of a side-by-side movie.
inline std::vector<cv::Mat> leftEyePictures(const std::filesystem::path& movie) {
  std::vector<cv::Mat> out;
  VideoFrameReader reader(movie, 0);
  while (auto f = reader.next()) {
    cv::Mat grey(kExportEye, kExportEye, CV_32F);
    for (int y = 0; y < kExportEye; ++y)
      for (int x = 0; x < kExportEye; ++x) {
        float rgba[4];
        f->pixels.readRGBA(x, y, rgba);
        grey.at<float>(y, x) = 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
      }
    out.push_back(grey);
  }
  return out;
}

// A 'BGRA' picture of any size as a grey picture of an exported eye's size, to compare with
// meanFrameMotion as the exported eyes are.
inline cv::Mat greyEyeSizedPicture(const PixelBuffer& picture) {
  cv::Mat bgra(picture.height(), picture.width(), CV_8UC4, const_cast<std::uint8_t*>(picture.data()),
               picture.bytesPerRow());
  cv::Mat grey, small, out;
  cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
  cv::resize(grey, small, cv::Size(kExportEye, kExportEye), 0, 0, cv::INTER_AREA);
  small.convertTo(out, CV_32F, 1.0 / 255);
  return out;
}

// Mean length of the frame-to-frame shift of the pictures, in pixels.
inline double meanFrameMotion(const std::vector<cv::Mat>& frames) {
  if (frames.size() < 2) return 0;
  double sum = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const cv::Point2d d = cv::phaseCorrelate(frames[i - 1], frames[i]);
    sum += std::hypot(d.x, d.y);
  }
  return sum / static_cast<double>(frames.size() - 1);
}

}  // namespace qm::apptest
