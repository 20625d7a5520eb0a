// The stabilized export on synthetic scene clips: a fisheye camera that shakes (and, in one
// clip, reads its rows one after another) looks at a textured world, and the timeline carries
// the inverse of its true orientation. The exported left eye must then hold the world still.
// Motion is measured by phase correlation of consecutive output frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "VADMedia/VideoFrameReader.hpp"
#include "VADStabilization/RollingShutterCalibrationSource.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporter.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using Backend = StabilizedSBSERPRenderBackend;
using testkit::SceneRotation;

constexpr int kEye = 96;       // output pixels per eye side
constexpr double kOutputFov = 110;  // degrees, well inside the lens

// The camera shakes about all three axes with changing speed.
SceneRotation shakingCamera(double f) {
  return SceneRotation::axisAngleDeg(0, 1, 0, 5.0 * std::sin(1.3 * f)) *
         SceneRotation::axisAngleDeg(1, 0, 0, 3.0 * std::cos(0.9 * f + 0.4)) *
         SceneRotation::axisAngleDeg(0, 0, 1, 1.5 * std::sin(0.7 * f));
}

// A timeline whose correction at each frame is the inverse of the camera's orientation.
StabilizationTimeline lockedTimeline(const testkit::SyntheticSceneTruth& truth, bool identity) {
  StabilizationTimeline t;
  for (std::size_t i = 0; i < truth.orientations.size(); ++i) {
    StabilizationFrameTransform f;
    f.frameIndex = static_cast<std::int64_t>(i);
    if (!identity) {
      const SceneRotation c = truth.orientations[i].inverse();
      f.correction = StabilizationQuaternion{c.w, c.x, c.y, c.z};
      f.correctionAngleDeg = f.correction.angleDeg();
    }
    t.samples.push_back(f);
  }
  return t;
}

// Left-eye grey pictures (float) of a side-by-side movie.
std::vector<cv::Mat> leftEyes(const std::filesystem::path& movie) {
  std::vector<cv::Mat> out;
  VideoFrameReader reader(movie, 0);
  while (auto f = reader.next()) {
    cv::Mat grey(kEye, kEye, CV_32F);
    for (int y = 0; y < kEye; ++y)
      for (int x = 0; x < kEye; ++x) {
        float rgba[4];
        f->pixels.readRGBA(x, y, rgba);
        grey.at<float>(y, x) = 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
      }
    out.push_back(grey);
  }
  return out;
}

// Mean length of the frame-to-frame shift of rows [top, top + height), in pixels.
double meanShift(const std::vector<cv::Mat>& frames, int top, int height) {
  double sum = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const cv::Rect band(0, top, kEye, height);
    const cv::Point2d d = cv::phaseCorrelate(frames[i - 1](band), frames[i](band));
    sum += std::hypot(d.x, d.y);
  }
  return sum / static_cast<double>(frames.size() - 1);
}

StabilizedSBSERPVideoOptions sceneOptions(const std::filesystem::path& in, const std::filesystem::path& out,
                                          const testkit::SyntheticSceneSettings& scene, StabilizationTimeline timeline) {
  StabilizedSBSERPVideoOptions o;
  o.inputURL = in;
  o.outputURL = out;
  o.outputWidthPerEye = kEye;
  o.outputHeightPerEye = kEye;
  o.inputFovDeg = scene.lens.fieldOfViewDeg;
  o.outputFovDeg = kOutputFov;
  o.timeline = std::move(timeline);
  o.codec = StereoVideoCodec::hevc;
  o.averageBitrate = 8'000'000;
  return o;
}

TEST(StabilizedExportScene, ShakingCameraIsHeldStillOnBothBackends) {
  testkit::TemporaryDirectory dir;
  testkit::SyntheticSceneSettings scene;
  scene.width = scene.height = 160;
  scene.frameCount = 10;
  scene.orientation = shakingCamera;
  scene.textureFeatureDeg = 5;
  scene.audio = false;
  const auto truth = testkit::writeSyntheticSceneClip(dir.file("shake.vad"), scene);

  StabilizedSBSERPVideoExporter exporter;
  ASSERT_TRUE(exporter.hasOpenCLRenderer()) << "PoCL is expected on every test machine";
  auto input = sceneOptions(dir.file("shake.vad"), dir.file("raw.mov"), scene, lockedTimeline(truth, true));
  input.renderBackend = Backend::cpu;
  exporter.exportVideo(input);
  const double rawMotion = meanShift(leftEyes(input.outputURL), 0, kEye);
  EXPECT_GT(rawMotion, 3.0);  // the uncorrected view moves several pixels per frame

  for (Backend backend : {Backend::cpu, Backend::opencl}) {
    SCOPED_TRACE(std::string(rawValue(backend)));
    auto o = sceneOptions(dir.file("shake.vad"), dir.file("stable.mov"), scene, lockedTimeline(truth, false));
    o.renderBackend = backend;
    const auto report = exporter.exportVideo(o);
    EXPECT_EQ(report.writtenFrameCount, scene.frameCount);
    EXPECT_GT(report.maxAppliedCorrectionDeg, 3.0);
    const double stableMotion = meanShift(leftEyes(o.outputURL), 0, kEye);
    EXPECT_LT(stableMotion, 0.15 * rawMotion) << "raw " << rawMotion << " stabilized " << stableMotion;
  }
}

TEST(StabilizedExportScene, RowCorrectionRemovesRollingShutterSkew) {
  // A steady pan of 6 degrees a frame, read out over 30 ms: the rows of one frame see headings
  // up to 5.4 degrees apart. The same scene with a global shutter is the reference.
  testkit::TemporaryDirectory dir;
  testkit::SyntheticSceneSettings scene;
  scene.width = scene.height = 160;
  scene.frameCount = 8;
  scene.orientation = [](double f) { return SceneRotation::axisAngleDeg(0, 1, 0, 6.0 * (f - 4.0)); };
  scene.textureFeatureDeg = 5;
  scene.audio = false;
  const auto globalTruth = testkit::writeSyntheticSceneClip(dir.file("global.vad"), scene);
  scene.readoutSeconds = 0.03;
  const auto rollingTruth = testkit::writeSyntheticSceneClip(dir.file("rolling.vad"), scene);

  StabilizedSBSERPVideoExporter exporter;
  ASSERT_TRUE(exporter.hasOpenCLRenderer()) << "PoCL is expected on every test machine";
  auto reference = sceneOptions(dir.file("global.vad"), dir.file("reference.mov"), scene, lockedTimeline(globalTruth, false));
  reference.renderBackend = Backend::opencl;
  exporter.exportVideo(reference);

  auto plain = sceneOptions(dir.file("rolling.vad"), dir.file("plain.mov"), scene, lockedTimeline(rollingTruth, false));
  plain.renderBackend = Backend::opencl;
  plain.rollingShutterReadoutSeconds = 0.03;  // given, but the correction is off
  EXPECT_FALSE(exporter.exportVideo(plain).rollingShutterApplied);

  auto corrected = plain;
  corrected.outputURL = dir.file("corrected.mov");
  corrected.rollingShutterCorrectionEnabled = true;
  const auto report = exporter.exportVideo(corrected);
  EXPECT_TRUE(report.rollingShutterApplied);
  EXPECT_EQ(report.rollingShutterReadoutSeconds, 0.03);

  // Skew: how far the top band is displaced against the reference, less the bottom band's
  // displacement, for the frames whose readout window lies inside the timeline.
  const auto referenceFrames = leftEyes(reference.outputURL);
  auto skew = [&](const std::vector<cv::Mat>& frames) {
    const cv::Rect top(0, 8, kEye, 32), bottom(0, kEye - 40, kEye, 32);
    double sum = 0;
    int n = 0;
    for (std::size_t i = 1; i + 1 < frames.size(); ++i, ++n) {
      const cv::Point2d a = cv::phaseCorrelate(referenceFrames[i](top), frames[i](top));
      const cv::Point2d b = cv::phaseCorrelate(referenceFrames[i](bottom), frames[i](bottom));
      sum += std::hypot(a.x - b.x, a.y - b.y);
    }
    return sum / n;
  };
  const auto plainFrames = leftEyes(plain.outputURL);
  const auto correctedFrames = leftEyes(corrected.outputURL);
  ASSERT_EQ(plainFrames.size(), referenceFrames.size());
  ASSERT_EQ(correctedFrames.size(), referenceFrames.size());
  const double before = skew(plainFrames);
  const double after = skew(correctedFrames);
  EXPECT_GT(before, 0.8);  // the shutter leaves a visible skew
  EXPECT_LT(after, 0.3 * before) << "before " << before << " after " << after;
  // The per-row correction does not move the picture as a whole: the held view stays still.
  const std::vector<cv::Mat> inner(correctedFrames.begin() + 1, correctedFrames.end() - 1);
  EXPECT_LT(meanShift(inner, 0, kEye), 0.2);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// Frame-to-frame shift of the whole left eye, in pixels, one per step.
std::vector<double> steps(const std::vector<cv::Mat>& frames) {
  std::vector<double> out;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const cv::Point2d d = cv::phaseCorrelate(frames[i - 1], frames[i]);
    out.push_back(std::hypot(d.x, d.y));
  }
  return out;
}

TEST(StabilizedExportScene, RowCorrectedPanMovesEvenlyUpToBothEnds) {
  // A steady pan read out over 30 ms, held still by the timeline and row-corrected: the first
  // and last frames' rows reach past the timeline's ends, and must be corrected as fully as
  // every other frame's, so that no step of the output stands out.
  testkit::TemporaryDirectory dir;
  testkit::SyntheticSceneSettings scene;
  scene.width = scene.height = 160;
  scene.frameCount = 8;
  scene.orientation = [](double f) { return SceneRotation::axisAngleDeg(0, 1, 0, 6.0 * (f - 4.0)); };
  scene.textureFeatureDeg = 5;
  scene.audio = false;
  scene.readoutSeconds = 0.03;
  const auto truth = testkit::writeSyntheticSceneClip(dir.file("pan.vad"), scene);

  StabilizedSBSERPVideoExporter exporter;
  ASSERT_TRUE(exporter.hasOpenCLRenderer()) << "PoCL is expected on every test machine";
  auto o = sceneOptions(dir.file("pan.vad"), dir.file("pan.mov"), scene, lockedTimeline(truth, false));
  o.renderBackend = Backend::opencl;
  o.rollingShutterCorrectionEnabled = true;
  o.rollingShutterReadoutSeconds = 0.03;
  ASSERT_TRUE(exporter.exportVideo(o).rollingShutterApplied);

  std::vector<double> s = steps(leftEyes(o.outputURL));
  ASSERT_EQ(s.size(), static_cast<std::size_t>(scene.frameCount - 1));
  std::vector<double> sorted = s;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  EXPECT_NEAR(s.front(), median, 0.1) << "first step " << s.front() << ", median " << median;
  EXPECT_NEAR(s.back(), median, 0.1) << "last step " << s.back() << ", median " << median;
}

TEST(StabilizedExportScene, AClipWithoutRollingShutterReportsNoRowCorrection) {
  // The telemetry states a readout, but the sensor read every row at once: the visual
  // calibration of the shaking view finds that any row correction only adds wobble and
  // chooses strength 0, so nothing is applied.
  testkit::TemporaryDirectory dir;
  testkit::SyntheticSceneSettings scene;
  scene.width = scene.height = 160;
  scene.frameCount = 8;
  scene.orientation = shakingCamera;
  scene.textureFeatureDeg = 5;
  scene.audio = false;
  const auto truth = testkit::writeSyntheticSceneClip(dir.file("global.vad"), scene);

  StabilizedSBSERPVideoExporter exporter;
  ASSERT_TRUE(exporter.hasOpenCLRenderer()) << "PoCL is expected on every test machine";
  auto o = sceneOptions(dir.file("global.vad"), dir.file("out.mov"), scene, lockedTimeline(truth, false));
  o.renderBackend = Backend::opencl;
  o.rollingShutterCorrectionEnabled = true;
  o.rollingShutterVisualCalibrationEnabled = true;
  RollingShutterAutoCalibrationReport telemetry;
  telemetry.source = RollingShutterCalibrationSource::physicalMetadata;
  telemetry.selectedReadoutSeconds = 0.03;
  telemetry.selectedStrength = 1.0;
  telemetry.selectedScanDirection = "topToBottom";
  o.rollingShutterAutoCalibration = telemetry;
  const auto report = exporter.exportVideo(o);
  ASSERT_TRUE(report.rollingShutterAutoCalibration);
  EXPECT_EQ(report.rollingShutterStrength, 0.0) << report.rollingShutterAutoCalibration->visualNote.value_or("");
  EXPECT_FALSE(report.rollingShutterApplied);
}

}  // namespace
}  // namespace qm
