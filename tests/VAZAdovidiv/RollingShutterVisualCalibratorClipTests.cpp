#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "VADMedia/MediaError.hpp"
#include "VADMedia/MovieWriter.hpp"
#include "VAZAdovidiv/RollingShutterVisualCalibrator.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporterError.hpp"
#include "ZIRUzadided/FisheyeERPOpenCLRenderer.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using Calibrator = RollingShutterVisualCalibrator;
using Options = RollingShutterVisualCalibrationOptions;

// 34 frames of 64 x 64 at 24 fps (frame k at k / 24 s), one video track.
std::filesystem::path write24fpsClip(const testkit::TemporaryDirectory& dir) {
  MovieWriterSettings s;
  s.outputPath = dir.file("clip.mov");
  s.codec = VideoCodec::h264;
  s.width = 64;
  s.height = 64;
  s.frameRate = {24, 1};
  s.encoderPreset = "ultrafast";
  MovieWriter writer(s);
  for (int k = 0; k < 34; ++k) {
    PixelBuffer frame(PixelFormat::BGRA8, 64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const float rgba[4] = {static_cast<float>((x + 3 * k) % 64) / 64.0f, static_cast<float>(y) / 64.0f, 0.5f, 1.0f};
        frame.writeRGBA(x, y, rgba);
      }
    writer.appendFrame(frame, MediaTime{k * 25, 600});
  }
  writer.finish();
  return s.outputPath;
}

std::vector<std::int64_t> indicesOf(const std::vector<Calibrator::SourceFrame>& frames) {
  std::vector<std::int64_t> out;
  for (const auto& f : frames) out.push_back(f.frameIndex);
  return out;
}

TEST(RollingShutterVisualCalibratorFrames, LoadsTheWindowWithTimelineIndices) {
  testkit::TemporaryDirectory dir;
  const auto clip = write24fpsClip(dir);

  // The window 1.2 s ... 1.4 s starts with the frame showing at 1.2 s (1.1667 s). At 30 fps the
  // frame at 1.25 s is frame 37.5, rounded away from zero to 38.
  auto frames = Calibrator::loadFrames(clip, 0, 30.0f, Options(1.2, 0.2, 96, 96, 10, 2));
  EXPECT_EQ(indicesOf(frames), (std::vector<std::int64_t>{35, 36, 38, 39, 40, 41}));
  for (const auto& f : frames) {
    EXPECT_EQ(f.pixelBuffer.format(), PixelFormat::BGRA8);
    EXPECT_EQ(f.pixelBuffer.width(), 64);
    EXPECT_EQ(f.pixelBuffer.height(), 64);
  }

  // At most maxFramePairs + 1 frames, however long the window.
  frames = Calibrator::loadFrames(clip, 0, 30.0f, Options(0, 30, 96, 96, 3, 2));
  EXPECT_EQ(frames.size(), 4u);

  // A frame rate below 1 indexes by whole seconds (0.5 s rounds up).
  for (float rate : {0.0f, 0.5f})
    EXPECT_EQ(indicesOf(Calibrator::loadFrames(clip, 0, rate, Options(0.4, 0.2, 96, 96, 10, 2))),
              (std::vector<std::int64_t>{0, 0, 0, 1, 1, 1}));

  // A window past the end holds no frame.
  EXPECT_TRUE(Calibrator::loadFrames(clip, 0, 30.0f, Options(5, 1, 96, 96, 10, 2)).empty());
}

TEST(RollingShutterVisualCalibratorFrames, RefusesMissingTracksAndFiles) {
  testkit::TemporaryDirectory dir;
  const auto clip = write24fpsClip(dir);
  for (int index : {1, -1}) {
    try {
      Calibrator::loadFrames(clip, index, 30.0f, Options(0, 2, 96, 96, 10, 2));
      ADD_FAILURE() << index;
    } catch (const StabilizedSBSERPVideoExporterError& e) {
      EXPECT_EQ(e.kind(), StabilizedSBSERPVideoExporterError::Kind::missingVideoTrack);
      EXPECT_EQ(e.index(), index);
    }
  }
  EXPECT_THROW(Calibrator::loadFrames(dir.file("missing.mov"), 0, 30.0f, Options(0, 2, 96, 96, 10, 2)), MediaError);
  {
    std::ofstream text(dir.file("notes.mov"));
    text << "not a movie";
  }
  EXPECT_THROW(Calibrator::loadFrames(dir.file("notes.mov"), 0, 30.0f, Options(0, 2, 96, 96, 10, 2)), MediaError);
  // Damaged samples: the reader's error, and none of the frames read before it.
  std::filesystem::copy_file(clip, dir.file("damaged.mov"));
  {
    std::fstream f(dir.file("damaged.mov"), std::ios::in | std::ios::out | std::ios::binary);
    const auto size = std::filesystem::file_size(clip);
    f.seekp(static_cast<std::streamoff>(size / 8));
    const std::string junk(size / 2, '\xff');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  const int logLevel = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);
  try {
    Calibrator::loadFrames(dir.file("damaged.mov"), 0, 30.0f, Options(0, 30, 96, 96, 100, 2));
    ADD_FAILURE() << "damaged samples were read";
  } catch (const StabilizedSBSERPVideoExporterError& e) {
    EXPECT_EQ(e.kind(), StabilizedSBSERPVideoExporterError::Kind::readerFailed);
    EXPECT_EQ(std::string(e.what()).rfind("Movie reader failed: Could not decode", 0), 0u) << e.what();
  }
  av_log_set_level(logLevel);

  // refine() ends with the same error and returns nothing.
  const Calibrator calibrator([](auto&&...) {});
  EXPECT_THROW(calibrator.refine(clip, 2, StabilizationTimeline{}, 30.0f, 190, 180,
                                 RollingShutterAutoCalibrationReport{}, std::nullopt, 1.0,
                                 RollingShutterScanDirection::topToBottom, Options(0, 2, 96, 96, 10, 2)),
               StabilizedSBSERPVideoExporterError);
}

// ---- The whole calibration on shaking scene clips, rendered through OpenCL ----

// A hand-held shake: yaw and pitch swinging by a few degrees every few frames. The row-flow
// score sees rolling shutter only where the turn rate changes from frame to frame.
testkit::SyntheticSceneSettings shakingScene(std::optional<double> readoutSeconds, testkit::SceneScanDirection direction) {
  testkit::SyntheticSceneSettings setup;
  setup.width = setup.height = 256;
  setup.frameCount = 12;
  setup.orientation = [](double f) {
    const double yaw = 6.0 * std::sin(2 * M_PI * f / 6.0) + 3.0 * std::sin(2 * M_PI * f / 9.7 + 1.0);
    const double pitch = 2.4 * std::sin(2 * M_PI * f / 7.3 + 2.0);
    return testkit::SceneRotation::axisAngleDeg(0, 1, 0, yaw) * testkit::SceneRotation::axisAngleDeg(1, 0, 0, pitch);
  };
  setup.readoutSeconds = readoutSeconds;
  setup.scanDirection = direction;
  setup.audio = false;
  return setup;
}

// The timeline that holds the scene still: each frame turned back by the camera's orientation.
StabilizationTimeline stabilizingTimeline(const testkit::SyntheticSceneTruth& truth) {
  StabilizationTimeline timeline;
  timeline.frameRate = 30.0f;
  for (std::size_t f = 0; f < truth.orientations.size(); ++f) {
    StabilizationFrameTransform t;
    t.frameIndex = static_cast<std::int64_t>(f);
    const auto back = truth.orientations[f].inverse();
    t.correction = {back.w, back.x, back.y, back.z};
    timeline.samples.push_back(t);
  }
  return timeline;
}

// What the telemetry claimed: too short a readout, half strength, top to bottom.
RollingShutterAutoCalibrationReport telemetryGuess() {
  RollingShutterAutoCalibrationReport r;
  r.source = RollingShutterCalibrationSource::physicalMetadata;
  r.selectedReadoutSeconds = 0.0075;
  r.selectedStrength = 0.5;
  r.selectedScanDirection = "topToBottom";
  r.confidence = 0.5;
  r.note = "Readout from metadata.";
  return r;
}

// Building the kernel takes about a second on a CPU device: one renderer serves the tests.
FisheyeERPOpenCLRenderer& sharedRenderer() {
  static FisheyeERPOpenCLRenderer renderer;
  return renderer;
}

RollingShutterAutoCalibrationReport calibrate(const testkit::SyntheticSceneSettings& setup) {
  testkit::TemporaryDirectory dir;
  const auto truth = testkit::writeSyntheticSceneClip(dir.file("scene.vad"), setup);
  const Calibrator calibrator(sharedRenderer());
  return calibrator.refine(dir.file("scene.vad"), 1, stabilizingTimeline(truth), 30.0f, 180.0, 120.0,
                           telemetryGuess(), std::nullopt, 1.0, RollingShutterScanDirection::topToBottom,
                           Options(0, 2, 192, 192, 10, 2));
}

TEST(RollingShutterVisualCalibratorScene, FindsTheReadoutTheClipWasMadeWith) {
  const std::pair<testkit::SceneScanDirection, const char*> directions[] = {
      {testkit::SceneScanDirection::topToBottom, "topToBottom"},
      {testkit::SceneScanDirection::bottomToTop, "bottomToTop"}};
  for (const auto& [direction, name] : directions) {
    SCOPED_TRACE(name);
    const auto out = calibrate(shakingScene(0.0105, direction));
    EXPECT_TRUE(out.visualResidualApplied);
    EXPECT_EQ(out.source, RollingShutterCalibrationSource::visualResidual);
    ASSERT_TRUE(out.selectedReadoutSeconds);
    EXPECT_NEAR(*out.selectedReadoutSeconds, 0.0105, 0.0015);
    EXPECT_GE(out.selectedStrength, 0.85);
    EXPECT_EQ(out.selectedScanDirection, name);
    EXPECT_EQ(out.visualCandidateCount, 50);
    EXPECT_EQ(out.visualEvaluatedFramePairs, 10);
    // The telemetry's own setting leaves clearly more row-wise motion.
    ASSERT_TRUE(out.visualImprovementPercent && out.visualSelectedScore && out.visualBaselineScore);
    EXPECT_GE(*out.visualImprovementPercent, 50.0);
    EXPECT_LT(*out.visualSelectedScore, *out.visualBaselineScore);
  }
}

TEST(RollingShutterVisualCalibratorScene, ClaimsNoLargeReadoutForAGlobalShutter) {
  const auto out = calibrate(shakingScene(std::nullopt, testkit::SceneScanDirection::topToBottom));
  ASSERT_TRUE(out.visualSelectedReadoutSeconds && out.visualSelectedStrength);
  // The correction the calibration settles on, readout times strength, stays near nothing.
  EXPECT_LE(*out.visualSelectedReadoutSeconds * *out.visualSelectedStrength, 0.002);
  if (out.visualResidualApplied) {
    EXPECT_LE(*out.selectedReadoutSeconds * out.selectedStrength, 0.002);
  }
}

}  // namespace
}  // namespace qm
