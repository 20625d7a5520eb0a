// The export job's own rules, each on its own: settings to exporter options, bit rate and grid
// limits, the rolling-shutter choice, the alignment file and rotation, and the camera-motion
// gate.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "QuillmontApp/core/StabilizedExportJob.hpp"
#include "VADCore/Json.hpp"
#include "testkit/NonFiniteNumbers.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using Job = StabilizedExportJob;
using testkit::kNaN;

// Builds exporter options from the settings alone: a fixed segment from 1.5 s to 4 s, an empty
// timeline, a default rolling-shutter choice and both trailing arguments empty, so each difference
// in the result comes from the StabSettings.
StabilizedSBSERPVideoOptions optionsFor(const StabSettings& s) {
  QueueItem item;
  item.startSeconds = 1.5;
  item.endSeconds = 4;
  return Job::videoOptions(item, "/in/clip.vad", "/in/out.mov", s, StabilizationTimeline{}, Job::RollingShutterChoice{},
                           std::nullopt, nullptr);
}

// Every case stores the same 5760×4096, 190° and 150 Mbps, so any difference in the expected size,
// field of view, projection, codec, packing or bit rate comes from the mode and codec alone.
TEST(StabilizedExportJobOptions, MappingPerOutputModeAndCodec) {
  struct Case {
    OutputMode mode;
    StereoVideoCodec codec;
    int width, height;
    double outputFov;
    OutputProjectionKind projection;
    StereoVideoCodec exportedCodec;
    StabilizedERPOutputPacking packing;
    // An empty bitrate means the exporter gets no average bit rate; 150'000'000 is the stored 150
    // Mbps times 1,000,000.
    std::optional<std::int64_t> bitrate;
  };
  using C = StereoVideoCodec;
  using P = StabilizedERPOutputPacking;
  const auto erp = OutputProjectionKind::equirectangular;
  const auto fisheye = OutputProjectionKind::equidistantFisheye;
  const Case cases[] = {
      {OutputMode::stabilizedSbsERP, C::hevc, 5760, 4096, 190, erp, C::hevc, P::sbs, 150'000'000},
      {OutputMode::stabilizedSbsERP, C::h264, 5760, 4096, 190, erp, C::h264, P::sbs, 150'000'000},
      {OutputMode::stabilizedSbsERP, C::proRes422, 5760, 4096, 190, erp, C::proRes422, P::sbs, std::nullopt},
      // Square eyes, a half sphere, fisheye projection: whatever the height and field of view say.
      {OutputMode::stabilizedDualFisheye, C::hevcMain10, 5760, 5760, 180, fisheye, C::hevcMain10, P::sbs, 150'000'000},
      {OutputMode::stabilizedDualFisheye, C::proRes422, 5760, 5760, 180, fisheye, C::proRes422, P::sbs, std::nullopt},
      // MV-HEVC takes Main 10, and its bit rate follows that codec, not the stored ProRes.
      {OutputMode::stabilizedMVHEVCERP, C::proRes422, 5760, 4096, 190, erp, C::hevcMain10, P::mvhevc, 150'000'000},
  };
  for (const Case& c : cases) {
    // The loop shares one set of assertions, so the trace names the mode and codec of a failing
    // case.
    SCOPED_TRACE(std::string(rawValue(c.mode)) + " " + std::string(rawValue(c.codec)));
    StabSettings s;
    s.outputMode = c.mode;
    s.codec = c.codec;
    s.widthPerEye = 5760;
    s.heightPerEye = 4096;
    s.outputFovDeg = 190;
    s.bitrateMbps = 150;
    const auto o = optionsFor(s);
    EXPECT_EQ(o.outputWidthPerEye, c.width);
    EXPECT_EQ(o.outputHeightPerEye, c.height);
    EXPECT_EQ(o.outputFovDeg, c.outputFov);
    EXPECT_EQ(o.projectionKind, c.projection);
    EXPECT_EQ(o.codec, c.exportedCodec);
    EXPECT_EQ(o.outputPacking, c.packing);
    EXPECT_EQ(o.averageBitrate, c.bitrate);
    // The same in every mode.
    EXPECT_EQ(o.leftVideoTrackIndex, 1);
    EXPECT_EQ(o.rightVideoTrackIndex, 0);
    EXPECT_EQ(o.inputFovDeg, s.inputFovDeg);
    EXPECT_EQ(o.distortionK1, s.distortionK1);
    EXPECT_EQ(o.distortionK4, s.distortionK4);
    EXPECT_EQ(o.startSeconds, 1.5);
    EXPECT_EQ(o.endSeconds, 4.0);
    EXPECT_EQ(o.renderBackend, StabilizedSBSERPRenderBackend::opencl);
    // No frame cap, no precomputed residual grids and full residual strength by default.
    EXPECT_FALSE(o.maxFrames);
    EXPECT_FALSE(o.residualGrids);
    EXPECT_EQ(o.residualStrength, 1.0);
  }

  // With lens distortion off, all four coefficients come out as 0 whatever the stored K values
  // are.
  StabSettings ideal;
  ideal.lensDistortionEnabled = false;
  const auto o = optionsFor(ideal);
  EXPECT_EQ(o.distortionK1, 0.0);
  EXPECT_EQ(o.distortionK2, 0.0);
  EXPECT_EQ(o.distortionK3, 0.0);
  EXPECT_EQ(o.distortionK4, 0.0);
}

TEST(StabilizedExportJobOptions, BitrateAndGridLimits) {
  struct Rate {
    double mbps;
    std::int64_t bitsPerSecond;
  };
  // Mbps becomes bits per second clamped to [1,000,000, 2,000,000,000]: NaN and negatives go to
  // the floor, infinity to the ceiling, and 12.3456789 gives 12,345,678 because 12,345,678.9 is
  // truncated rather than rounded.
  const Rate rates[] = {{0.5, 1'000'000},        {kNaN, 1'000'000},
                        {1e13, 2'000'000'000},   {-5, 1'000'000},
                        {200, 200'000'000},      {std::numeric_limits<double>::infinity(), 2'000'000'000},
                        {12.3456789, 12'345'678}};
  for (const Rate& r : rates) EXPECT_EQ(Job::averageBitrate(StereoVideoCodec::hevc, r.mbps), r.bitsPerSecond) << r.mbps;
  // ProRes takes no average bit rate at all, whatever the Mbps.
  EXPECT_FALSE(Job::averageBitrate(StereoVideoCodec::proRes422, 200));

  // The grid setting is truncated, then clamped to [4, 64]: 20.9 gives 20, 3.9 and -7 give 4, NaN
  // gives 4, and 1e300 and 64.5 give 64.
  const std::pair<double, int> grids[] = {{20, 20}, {20.9, 20}, {3.9, 4}, {-7, 4}, {kNaN, 4}, {1e300, 64}, {64.5, 64}};
  for (const auto& [setting, size] : grids) EXPECT_EQ(Job::residualGridSize(setting), size) << setting;
}

TEST(StabilizedExportJobOptions, RollingShutterChoice) {
  const IMUExtractionReport noTelemetry;
  const StabilizationTimeline noTimeline;
  struct Case {
    const char* what;
    bool on;
    double readoutMs;
    bool visualSwitch;
    std::optional<double> readout;
    bool visual;
    bool calibrated;
  };
  // A readout in milliseconds becomes seconds (12 ms is 0.012). A readout of 0 or NaN leaves it
  // unset. A calibration report exists whenever the correction is on. In the NaN row, visual
  // calibration is expected off even with its switch on.
  const Case cases[] = {
      {"manual 12 ms", true, 12, true, 0.012, false, true},
      {"automatic, nothing found", true, 0, true, std::nullopt, true, true},
      {"automatic, switch off", true, 0, false, std::nullopt, false, true},
      {"off", false, 12, true, std::nullopt, false, false},
      {"NaN readout is automatic", true, kNaN, true, std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StabSettings s;
    s.rollingShutter = c.on;
    s.rollingShutterReadoutMs = c.readoutMs;
    s.rollingShutterVisualCalibration = c.visualSwitch;
    s.rollingShutterStrength = 1.7;
    s.rollingShutterScanDirection = RollingShutterScanDirection::bottomToTop;
    // There is no telemetry and no timeline, so a readout can come only from the manual setting.
    const Job::RollingShutterChoice choice = Job::chooseRollingShutter(s, noTelemetry, noTimeline, 30);
    // Presence is asserted first, so the dereference below only runs when both sides hold a value.
    ASSERT_EQ(choice.readoutSeconds.has_value(), c.readout.has_value());
    if (c.readout) {
      EXPECT_DOUBLE_EQ(*choice.readoutSeconds, *c.readout);
    }
    EXPECT_EQ(Job::visualCalibrationEnabled(s), c.visual);
    EXPECT_EQ(choice.calibrationReport.has_value(), c.calibrated);
    EXPECT_EQ(choice.direction, RollingShutterScanDirection::bottomToTop);
    // The calibrator limits the strength; with the correction off the stored value passes.
    EXPECT_EQ(choice.strength, c.on ? 1.0 : 1.7);

    // The choice goes back through videoOptions, and the option flags must agree with it case by
    // case.
    const auto o = Job::videoOptions(QueueItem{}, "in", "out", s, {}, choice, std::nullopt, nullptr);
    EXPECT_EQ(o.rollingShutterCorrectionEnabled, c.on);
    EXPECT_EQ(o.rollingShutterVisualCalibrationEnabled, c.visual);
    EXPECT_EQ(o.rollingShutterAutoCalibration.has_value(), c.calibrated);
  }
}

// A calibration whose only alignment is in fisheye space, with the given angles in degrees.
StereoAlignmentCalibration calibrationWith(double yaw, double pitch, double roll) {
  StereoAlignmentCalibration c;
  c.fisheyeSpaceAlignment = ManualEyeAlignment{};
  c.fisheyeSpaceAlignment->yawDeg = yaw;
  c.fisheyeSpaceAlignment->pitchDeg = pitch;
  c.fisheyeSpaceAlignment->rollDeg = roll;
  c.alignmentSpace = AlignmentSpace::fisheye;
  return c;
}

TEST(StabilizedExportJobAlignment, RotationFromTheCalibration) {
  // No calibration gives no rotation. Angles of 9e-5° give none either, while 2e-4° does, so tiny
  // alignments below some cut-off are ignored.
  EXPECT_FALSE(Job::rightEyeAlignmentRotation(std::nullopt));
  EXPECT_FALSE(Job::rightEyeAlignmentRotation(calibrationWith(9e-5, -9e-5, 0)));
  const auto small = Job::rightEyeAlignmentRotation(calibrationWith(2e-4, 0, 0));
  ASSERT_TRUE(small);
  // A positive yaw turns about y with a positive component.
  EXPECT_GT(small->y, 0);

  // Yaw 90°: a quarter turn about the vertical axis, as w, x, y, z.
  const auto yaw = Job::rightEyeAlignmentRotation(calibrationWith(90, 0, 0));
  ASSERT_TRUE(yaw);
  EXPECT_NEAR(yaw->w, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(yaw->x, 0, 1e-12);
  EXPECT_NEAR(yaw->y, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(yaw->z, 0, 1e-12);

  // Only an ERP-space alignment: used.
  StereoAlignmentCalibration erpOnly;
  erpOnly.alignmentSpace = AlignmentSpace::erp;
  erpOnly.erpSpaceAlignment = ManualEyeAlignment{};
  erpOnly.erpSpaceAlignment->rollDeg = 3;
  const auto roll = Job::rightEyeAlignmentRotation(erpOnly);
  ASSERT_TRUE(roll);
  // A 3° roll turns about z by half the angle: sin(1.5°), with 1.5° written as 3π/360 radians.
  EXPECT_NEAR(roll->z, std::sin(3.0 * M_PI / 360.0), 1e-12);
}

TEST(StabilizedExportJobAlignment, FileIsTrimmedOptionalAndBounded) {
  testkit::TemporaryDirectory dir;
  const auto good = dir.file("cam_alignment_fisheye.json");
  writeJsonFile(good, calibrationWith(1.5, 0, 0).toJson());

  // Surrounding spaces, tabs and newlines are trimmed from the path before it is opened.
  const auto loaded = Job::loadAlignmentCalibration(" \t" + good.string() + "\n");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->fisheyeSpaceAlignment->yawDeg, 1.5);
  // An empty or blank path, or a missing file, gives no calibration rather than an error.
  EXPECT_FALSE(Job::loadAlignmentCalibration(""));
  EXPECT_FALSE(Job::loadAlignmentCalibration(" \n "));
  EXPECT_FALSE(Job::loadAlignmentCalibration(dir.file("absent.json").string()));

  // Truncated JSON and JSON without the calibration's fields both throw.
  std::ofstream(dir.file("broken.json")) << "{\"version\": 1";
  EXPECT_ANY_THROW(Job::loadAlignmentCalibration(dir.file("broken.json").string()));
  std::ofstream(dir.file("other.json")) << "{\"version\": 1}";
  EXPECT_ANY_THROW(Job::loadAlignmentCalibration(dir.file("other.json").string()));
  // A folder is named as the user's file, not with the file system's words.
  try {
    Job::loadAlignmentCalibration(dir.path().string());
    ADD_FAILURE() << "a folder loaded";
  } catch (const AlignmentFileError& e) {
    EXPECT_EQ(std::string(e.what()), "The alignment file " + dir.path().string() + " is a folder, not a file.");
  }

  // A calibration padded past 1 MiB is refused before it is read.
  std::string padded = dumpPretty(calibrationWith(1, 0, 0).toJson());
  // The spaces go in right after the opening brace, so the JSON stays valid; only the size limit
  // can refuse it.
  padded.insert(1, std::string(Job::kMaxAlignmentFileBytes, ' '));
  std::ofstream(dir.file("huge.json")) << padded;
  try {
    Job::loadAlignmentCalibration(dir.file("huge.json").string());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("larger than 1 MiB"), std::string::npos) << e.what();
  }
}

// A timeline turning about the vertical axis by the given degrees per frame.
StabilizationTimeline turning(const std::vector<double>& degreesPerFrame) {
  // Sample 0 keeps its default transform. Each later sample adds its step to the heading and
  // stores a turn about y with half-angle heading·π/360. Its frameIndex is its position in
  // samples.
  StabilizationTimeline t;
  double heading = 0;
  StabilizationFrameTransform first;
  t.samples.push_back(first);
  for (double step : degreesPerFrame) {
    heading += step;
    StabilizationFrameTransform f;
    const double half = heading * M_PI / 360.0;
    f.currentOrientation = StabilizationQuaternion{std::cos(half), 0, std::sin(half), 0};
    f.frameIndex = static_cast<std::int64_t>(t.samples.size());
    t.samples.push_back(f);
  }
  return t;
}

TEST(StabilizedExportJobGate, WeightsFollowTheTurnSpeed) {
  using V = std::vector<double>;
  // The last two arguments are the gate's bounds: turn speeds at or below 4 weigh 0, at or above
  // 22 weigh 1, and speeds between them are linear.
  const auto gate = [](const StabilizationTimeline& t, std::int64_t start, std::int64_t count, double rate) {
    return Job::cameraMotionGate(t, start, count, rate, 4, 22);
  };
  // Nothing to weigh.
  EXPECT_TRUE(gate(turning({}), 0, 5, 50).empty());
  EXPECT_TRUE(gate(turning({1, 1}), 0, 0, 50).empty());
  EXPECT_TRUE(gate(turning({1, 1}), 0, -3, 50).empty());

  // A constant 13°/s lies halfway between the bounds.
  for (double w : gate(turning(V(40, 13.0 / 50)), 0, 30, 50)) EXPECT_NEAR(w, 0.5, 1e-9);
  // Calm and fast.
  for (double w : gate(turning(V(40, 1.0 / 50)), 0, 30, 50)) EXPECT_EQ(w, 0.0);
  for (double w : gate(turning(V(40, 1.0)), 0, 30, 50)) EXPECT_EQ(w, 1.0);

  // Rate 0.5 counts as 1: one-frame windows. One fast step among calm ones (13°/frame at 1 fps
  // is 13°/s, raw 0.5) spreads to its neighbours by the peak hold, then the mean.
  const V slow = gate(turning({0, 0, 0, 13, 0, 0, 0}), 1, 7, 0.5);
  const V expected{0, 1.0 / 6, 1.0 / 3, 0.5, 1.0 / 3, 1.0 / 6, 0};
  ASSERT_EQ(slow.size(), expected.size());
  for (std::size_t i = 0; i < slow.size(); ++i) EXPECT_NEAR(slow[i], expected[i], 1e-12) << i;

  // A start past the timeline's end repeats the last pair; NaN and huge rates stay defined.
  const V past = gate(turning({0, 0, 30}), 1000, 4, 50);
  ASSERT_EQ(past.size(), 4u);
  for (double w : past) EXPECT_EQ(w, 1.0);
  // A NaN rate, or the largest start with a 1e300 rate, still returns exactly count weights.
  EXPECT_EQ(gate(turning({1, 1}), 0, 3, kNaN).size(), 3u);
  EXPECT_EQ(gate(turning({1, 1}), std::numeric_limits<std::int64_t>::max(), 3, 1e300).size(), 3u);
}

TEST(StabilizedExportJobGate, StartsAtTheFrameShowingAtTheSegmentsStart) {
  struct Case {
    double start;
    float rate;
    std::int64_t frame;
  };
  // The start is floored to a frame, not rounded: 2.02 s × 30 = 60.6 gives 60, and 1.0 s × 29.97 =
  // 29.97 gives 29. Negative and NaN starts give frame 0.
  const Case cases[] = {
      {2.0, 30.0f, 60},   // on frame 60's start
      {2.01, 30.0f, 60},  // in its first half
      {2.02, 30.0f, 60},  // in its second half
      {1.0, 29.97f, 29},  // frame 29 shows from 0.968 s to 1.001 s
      {-1.0, 30.0f, 0},
      {kNaN, 30.0f, 0},
  };
  for (const Case& c : cases) {
    QueueItem item;
    item.startSeconds = c.start;
    item.endSeconds = 3.0;
    EXPECT_EQ(Job::firstOutputFrame(item, c.rate), c.frame) << c.start << " s at " << c.rate << " fps";
  }
}

}  // namespace
}  // namespace qm
