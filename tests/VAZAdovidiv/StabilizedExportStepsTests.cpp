/*
 * Exercises the pure steps of the stabilized ERP export, each fed fixed inputs and checked against
 * worked values. The steps covered are the export window (start, duration, frame budget, reader
 * range), the render backend choice, the manual readout limit, and the rolling-shutter decision,
 * whose visual calibration is an injected callback that tests count, replace or make throw. They
 * also cover the per-frame rolling correction, residual warp grid selection and validation, and
 * the note text. The helpers build a timeline whose sample i is a turn of i degrees about Y, so
 * positions in frames read directly as angles. Table cases run under SCOPED_TRACE so a failing row
 * names itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "VAZAdovidiv/StabilizedSBSERPExportSteps.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporterError.hpp"
#include "testkit/NonFiniteNumbers.hpp"

namespace qm {
namespace {

using Backend = StabilizedSBSERPRenderBackend;
using Error = StabilizedSBSERPVideoExporterError;
using testkit::kNaN;

// Worked rows: 10 s at 29.97 fps is 299.7 frames, rounded up to 300. Start 2.0 s at 30 fps starts
// at frame position 60. A start of 2.01 s (60.3) and of 2.02 s (60.6) both give position 60, so
// the position is rounded down. A window of 2.5 - 2.01 = 0.49 s at 30 fps is 14.7 frames, expected
// 15. A 1e300 s end caps the frame count at 2^50.
TEST(StabilizedExportWindow, StartDurationAndFrameBudget) {
  // Absent optionals mean no start, no end or no frame limit; wantStartPosition is the index of
  // the frame showing at the window's start.
  struct Case {
    std::optional<double> start, end;
    std::optional<std::int64_t> maxFrames;
    double assetSeconds;
    float rate;
    double wantStart, wantDuration;
    std::int64_t wantExpected;
    double wantStartPosition;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, 10.0, 29.97f, 0, 10, 300, 0},  // 299.7 rounded up
      {std::nullopt, std::nullopt, 50, 10.0, 29.97f, 0, 10, 50, 0},
      {std::nullopt, std::nullopt, 0, 10.0, 29.97f, 0, 10, 1, 0},               // at least 1
      {-3.0, std::nullopt, std::nullopt, 4.0, 30.0f, 0, 4, 120, 0},             // negative start is 0
      {2.0, 1.0, std::nullopt, 10.0, 30.0f, 2, 0, 1, 60},                       // end before start
      {2.0, std::nullopt, std::nullopt, 10.0, 30.0f, 2, 8, 240, 60},
      // The start position is the frame showing at the start: on its start, in its first and
      // in its second half.
      {1001.0 / 600, 2.0, std::nullopt, 10.0, 29.97f, 1001.0 / 600, 2.0 - 1001.0 / 600, 10, 50},
      {2.01, 2.5, std::nullopt, 10.0, 30.0f, 2.01, 2.5 - 2.01, 15, 60},
      {2.02, 2.5, std::nullopt, 10.0, 30.0f, 2.02, 2.5 - 2.02, 15, 60},
      {1.0, 2.0, std::nullopt, 10.0, 29.97f, 1, 1, 30, 29},  // frame 29 shows from 0.968 s to 1.001 s
      {12.0, std::nullopt, std::nullopt, 10.0, 30.0f, 12, 0, 1, 360},           // past the end
      {1.0, 2.0, std::nullopt, 10.0, 0.0f, 1, 1, 1, 1},                         // rate 0 counts as 1
      {0.5, kNaN, std::nullopt, 10.0, 30.0f, 0.5, 0, 1, 15},                    // NaN end: empty
      {kNaN, std::nullopt, std::nullopt, 3.0, 30.0f, 0, 3, 90, 0},              // NaN start is 0
      {0.0, 1e300, std::nullopt, 3.0, 30.0f, 0, 1e300, std::int64_t{1} << 50, 0},  // huge end is bounded
  };
  for (const auto& c : cases) {
    // Absent bounds print as -1 in the trace.
    SCOPED_TRACE(testing::Message() << "start " << c.start.value_or(-1) << " end " << c.end.value_or(-1));
    // The arguments are start, end, frame limit, clip length in seconds and frame rate.
    const auto w = StabilizedExportWindow::make(c.start, c.end, c.maxFrames, c.assetSeconds, c.rate);
    // Exact equality holds because each expected value is written as the same double expression
    // the window should produce, such as 2.5 - 2.01.
    EXPECT_EQ(w.start, c.wantStart);
    EXPECT_EQ(w.duration, c.wantDuration);
    EXPECT_EQ(w.expectedFrameCount, c.wantExpected);
    EXPECT_EQ(w.startFramePosition, c.wantStartPosition);
  }
}

// Times are checked as MediaTime at timescale 600: 2.0 s is 1200/600, the 10 s clip end is
// 6000/600, and 1.5 s is 900/600.
TEST(StabilizedExportWindow, ReaderRangeAndStartTime) {
  // From the clip's start to its end: no range, times unchanged.
  auto w = StabilizedExportWindow::make(std::nullopt, std::nullopt, std::nullopt, 10.0, 30.0f);
  // A window covering the whole clip needs no reader range, and a negative start clamped to 0
  // counts as the whole clip too.
  EXPECT_FALSE(w.readerTimeRange);
  EXPECT_EQ(w.startTime, (MediaTime{0, 600}));
  w = StabilizedExportWindow::make(-3.0, std::nullopt, std::nullopt, 10.0, 30.0f);
  EXPECT_FALSE(w.readerTimeRange);

  // A start runs the range to the clip's end.
  w = StabilizedExportWindow::make(2.0, std::nullopt, std::nullopt, 10.0, 30.0f);
  ASSERT_TRUE(w.readerTimeRange);
  EXPECT_EQ(w.readerTimeRange->start, (MediaTime{1200, 600}));
  // With only a start, the range ends at the clip's length.
  EXPECT_EQ(w.readerTimeRange->end(), (MediaTime{6000, 600}));
  EXPECT_EQ(w.startTime, (MediaTime{1200, 600}));

  // An end before the start gives an empty range at the start.
  w = StabilizedExportWindow::make(2.0, 1.0, std::nullopt, 10.0, 30.0f);
  ASSERT_TRUE(w.readerTimeRange);
  EXPECT_EQ(w.readerTimeRange->start, (MediaTime{1200, 600}));
  // The range keeps the start and has zero duration rather than a negative one.
  EXPECT_EQ(w.readerTimeRange->duration, (MediaTime{0, 600}));

  // An end alone sets a range from zero, and nothing is subtracted.
  w = StabilizedExportWindow::make(std::nullopt, 1.5, std::nullopt, 10.0, 30.0f);
  ASSERT_TRUE(w.readerTimeRange);
  EXPECT_EQ(w.readerTimeRange->end(), (MediaTime{900, 600}));
  // With no start, startTime stays 0, so frame times are not shifted.
  EXPECT_EQ(w.startTime, (MediaTime{0, 600}));
}

// Automatic takes OpenCL when it is present, else CPU. An explicit OpenCL request without OpenCL
// fails. RGBAHalf can only render on OpenCL: without OpenCL both automatic and CPU report
// openclRendererUnavailable, and with OpenCL a CPU request reports unsupportedRenderBackend.
TEST(ResolveRenderBackend, Table) {
  struct Case {
    Backend requested;
    PixelFormat format;
    bool openCL;
    std::optional<Backend> want;  // none: openclRendererUnavailable; cpu error below
    std::optional<Error::Kind> error;
  };
  const Case cases[] = {
      {Backend::automatic, PixelFormat::BGRA8, true, Backend::opencl, std::nullopt},
      {Backend::automatic, PixelFormat::BGRA8, false, Backend::cpu, std::nullopt},
      {Backend::opencl, PixelFormat::BGRA8, true, Backend::opencl, std::nullopt},
      {Backend::opencl, PixelFormat::BGRA8, false, std::nullopt, Error::Kind::openclRendererUnavailable},
      {Backend::cpu, PixelFormat::BGRA8, true, Backend::cpu, std::nullopt},
      {Backend::cpu, PixelFormat::BGRA8, false, Backend::cpu, std::nullopt},
      {Backend::automatic, PixelFormat::RGBAHalf, false, std::nullopt, Error::Kind::openclRendererUnavailable},
      {Backend::cpu, PixelFormat::RGBAHalf, false, std::nullopt, Error::Kind::openclRendererUnavailable},
      {Backend::cpu, PixelFormat::RGBAHalf, true, std::nullopt, Error::Kind::unsupportedRenderBackend},
      {Backend::automatic, PixelFormat::RGBAHalf, true, Backend::opencl, std::nullopt},
      {Backend::opencl, PixelFormat::RGBAHalf, true, Backend::opencl, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << rawValue(c.requested) << " " << fourCCText(c.format) << " " << c.openCL);
    if (c.want) {
      EXPECT_EQ(resolveRenderBackend(c.requested, c.format, c.openCL), *c.want);
      // Rows with an expected backend skip the throwing branch.
      continue;
    }
    try {
      resolveRenderBackend(c.requested, c.format, c.openCL);
      // Reached only if no error was thrown; an exception of another type escapes the loop and
      // fails the test.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), *c.error);
      if (e.kind() == Error::Kind::unsupportedRenderBackend) {
        // Only the unsupported-backend kind is checked for its message text.
        EXPECT_STREQ(e.what(), "10-bit exports use RGBA16Float render buffers and require OpenCL");
      }
    }
  }
}

// Readouts above 0.1 s are limited to 0.1 and smaller positive ones are kept. Absent, zero,
// negative, NaN and infinite readouts give no readout at all.
TEST(EffectiveManualReadout, LimitsAndRejects) {
  EXPECT_EQ(effectiveManualReadout(0.25), 0.1);
  EXPECT_EQ(effectiveManualReadout(0.03), 0.03);
  for (std::optional<double> none : {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{-0.01},
                                     std::optional<double>{kNaN},
                                     std::optional<double>{std::numeric_limits<double>::infinity()}})
    EXPECT_FALSE(effectiveManualReadout(none));
}

// Sample i has frame index i and correction angle i degrees, so a correction interpolated at frame
// position p should have angle p.
StabilizationTimeline timelineOf(int samples) {
  StabilizationTimeline t;
  for (int i = 0; i < samples; ++i) {
    StabilizationFrameTransform f;
    f.frameIndex = i;
    // A turn about Y growing by 1 degree per frame.
    f.correction = StabilizationQuaternion::fromRotationVector(0, i * M_PI / 180.0, 0);
    f.correctionAngleDeg = i;
    t.samples.push_back(f);
  }
  return t;
}

// The record's readout 0.02, strength 0.8 and direction text let tests see whether a decision took
// its values from the record or from the options.
RollingShutterAutoCalibrationReport telemetryCalibration(RollingShutterCalibrationSource source) {
  RollingShutterAutoCalibrationReport r;
  r.source = source;
  r.selectedReadoutSeconds = 0.02;
  r.selectedStrength = 0.8;
  r.selectedScanDirection = "topToBottom";
  r.note = "telemetry";
  return r;
}

// The manual readout 0.25 is above the 0.1 limit, so decisions built on it expect 0.1.
StabilizedSBSERPVideoOptions rollingShutterOptions() {
  StabilizedSBSERPVideoOptions o;
  o.timeline = timelineOf(10);
  o.rollingShutterCorrectionEnabled = true;
  o.rollingShutterVisualCalibrationEnabled = true;
  o.rollingShutterReadoutSeconds = 0.25;
  o.rollingShutterStrength = 0.6;
  o.rollingShutterScanDirection = RollingShutterScanDirection::bottomToTop;
  o.rollingShutterAutoCalibration = telemetryCalibration(RollingShutterCalibrationSource::physicalMetadata);
  return o;
}

// Each case turns one gate off and the callback must never run. Readout, strength and direction
// then come from the options, not from the record's 0.02, 0.8 and topToBottom. Correction stays
// applied when only the visual calibration or the record is missing, and is not applied with
// correction off, the CPU backend or a one-sample timeline.
TEST(DecideRollingShutter, GatesSkipTheVisualCalibration) {
  struct Case {
    const char* name;
    // A plain function pointer, which the captureless lambdas in the table convert to.
    void (*change)(StabilizedSBSERPVideoOptions&);
    Backend backend;
    bool openCL;
    bool wantApplied;
  };
  const Case cases[] = {
      {"correction off", [](auto& o) { o.rollingShutterCorrectionEnabled = false; }, Backend::opencl, true, false},
      {"visual off", [](auto& o) { o.rollingShutterVisualCalibrationEnabled = false; }, Backend::opencl, true, true},
      {"cpu backend", [](auto&) {}, Backend::cpu, false, false},
      {"one sample", [](auto& o) { o.timeline = timelineOf(1); }, Backend::opencl, true, false},
      {"no record", [](auto& o) { o.rollingShutterAutoCalibration.reset(); }, Backend::opencl, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = rollingShutterOptions();
    c.change(o);
    int calls = 0;
    // The callback gets the manual readout and returns the refined record; here it only counts
    // calls.
    const auto d = decideRollingShutter(o, c.backend, c.openCL, [&](std::optional<double>) {
      ++calls;
      return RollingShutterAutoCalibrationReport{};
    });
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(d.visualCalibrationRan);
    EXPECT_EQ(d.calibrationReport, o.rollingShutterAutoCalibration);  // unchanged
    EXPECT_EQ(d.readoutSeconds, 0.1);                                 // the manual readout, limited
    EXPECT_EQ(d.strength, 0.6);
    EXPECT_EQ(d.direction, RollingShutterScanDirection::bottomToTop);
    EXPECT_EQ(d.applied, c.wantApplied);
  }
}

// A manual-override record keeps its fields and its note. It gains a visualNote saying why
// refinement was skipped, and the callback is not called.
TEST(DecideRollingShutter, ManualOverrideIsNotedAndNotRefined) {
  auto o = rollingShutterOptions();
  o.rollingShutterAutoCalibration = telemetryCalibration(RollingShutterCalibrationSource::manualOverride);
  bool called = false;
  const auto d = decideRollingShutter(o, Backend::opencl, true, [&](std::optional<double>) {
    called = true;
    return RollingShutterAutoCalibrationReport{};
  });
  EXPECT_FALSE(called);
  ASSERT_TRUE(d.calibrationReport);
  EXPECT_EQ(d.calibrationReport->visualNote,
            "Visual rolling-shutter calibration skipped: manual readout override is active.");
  EXPECT_FALSE(d.calibrationReport->visualResidualApplied);
  EXPECT_EQ(d.calibrationReport->note, "telemetry");
  EXPECT_TRUE(d.applied);
  EXPECT_EQ(d.readoutSeconds, 0.1);
}

TEST(DecideRollingShutter, WithoutReadoutNothingIsApplied) {
  auto o = rollingShutterOptions();
  o.rollingShutterVisualCalibrationEnabled = false;
  o.rollingShutterReadoutSeconds.reset();
  // The visual calibration is off, so the callback is passed as {}. With no manual readout the
  // decision has no readout and applies nothing.
  const auto d = decideRollingShutter(o, Backend::opencl, true, {});
  EXPECT_FALSE(d.readoutSeconds);
  EXPECT_FALSE(d.applied);
}

// The refined record's readout 0.3 is limited to 0.1 and its strength 1.4 is clamped to 1.0. Its
// unknown direction text leaves the options' direction, and the refined record replaces the
// calibration report.
TEST(DecideRollingShutter, RefinedRecordIsLimitedAndUsed) {
  auto o = rollingShutterOptions();
  std::optional<double> manualSeen;
  const auto d = decideRollingShutter(o, Backend::opencl, true, [&](std::optional<double> manual) {
    manualSeen = manual;
    auto r = telemetryCalibration(RollingShutterCalibrationSource::visualResidual);
    r.selectedReadoutSeconds = 0.3;
    r.selectedStrength = 1.4;
    r.selectedScanDirection = "sideways";
    r.visualResidualApplied = true;
    return r;
  });
  EXPECT_TRUE(d.visualCalibrationRan);
  // The callback sees the manual readout already limited from 0.25 to 0.1.
  EXPECT_EQ(manualSeen, 0.1);
  EXPECT_EQ(d.readoutSeconds, 0.1);
  EXPECT_EQ(d.strength, 1.0);
  EXPECT_EQ(d.direction, RollingShutterScanDirection::bottomToTop);  // unknown text keeps the options'
  EXPECT_TRUE(d.applied);
  ASSERT_TRUE(d.calibrationReport);
  EXPECT_EQ(d.calibrationReport->source, RollingShutterCalibrationSource::visualResidual);

  // A refined record without readout falls back to the manual one; NaN strength to the options'.
  o.rollingShutterReadoutSeconds.reset();
  const auto e = decideRollingShutter(o, Backend::opencl, true, [](std::optional<double>) {
    auto r = telemetryCalibration(RollingShutterCalibrationSource::physicalMetadata);
    r.selectedReadoutSeconds.reset();
    r.selectedStrength = kNaN;
    r.selectedScanDirection = "topToBottom";
    return r;
  });
  EXPECT_FALSE(e.readoutSeconds);
  EXPECT_FALSE(e.applied);
  EXPECT_EQ(e.strength, 0.6);
  EXPECT_EQ(e.direction, RollingShutterScanDirection::topToBottom);
}

// NaN strength in the options still counts as applied, whereas 0 and negative strengths do not.
// Each row also checks that rollingCorrection yields a correction exactly when the decision is
// applied.
TEST(DecideRollingShutter, AppliedOnlyWhenTheStrengthUsedIsAboveZero) {
  // A clip without rolling shutter makes the visual calibration choose strength 0: the rows
  // are then rendered with the frame's own rotation, and nothing counts as applied.
  struct Case {
    const char* name;
    bool visual;
    double strength;  // the refined record's, or the options' without the visual calibration
    bool wantApplied;
  };
  const Case cases[] = {
      {"refined 0", true, 0.0, false},       {"refined -0.3", true, -0.3, false},
      {"refined 0.05", true, 0.05, true},    {"options 0", false, 0.0, false},
      {"options -1", false, -1.0, false},    {"options NaN", false, kNaN, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = rollingShutterOptions();
    o.rollingShutterVisualCalibrationEnabled = c.visual;
    if (!c.visual) o.rollingShutterStrength = c.strength;
    const auto d = decideRollingShutter(o, Backend::opencl, true, [&](std::optional<double>) {
      auto r = telemetryCalibration(RollingShutterCalibrationSource::visualResidual);
      r.selectedStrength = c.strength;
      return r;
    });
    EXPECT_EQ(d.applied, c.wantApplied);
    EXPECT_EQ(rollingCorrection(5, d, 30.0f, o.timeline).has_value(), c.wantApplied);
  }
}

// The thrown message is appended to the skip text in visualNote. The record, the limited manual
// readout and the options' strength are kept. visualCalibrationRan stays true although the run
// failed.
TEST(DecideRollingShutter, RefineFailureIsNotedAndTheExportGoesOn) {
  auto o = rollingShutterOptions();
  const auto d = decideRollingShutter(o, Backend::opencl, true, [](std::optional<double>) -> RollingShutterAutoCalibrationReport {
    throw std::runtime_error("no frames in the window");
  });
  EXPECT_TRUE(d.visualCalibrationRan);
  ASSERT_TRUE(d.calibrationReport);
  EXPECT_EQ(d.calibrationReport->visualNote, "Visual rolling-shutter calibration skipped: no frames in the window");
  EXPECT_FALSE(d.calibrationReport->visualResidualApplied);
  EXPECT_EQ(d.calibrationReport->source, RollingShutterCalibrationSource::physicalMetadata);
  EXPECT_EQ(d.readoutSeconds, 0.1);
  EXPECT_EQ(d.strength, 0.6);
  EXPECT_TRUE(d.applied);
}

// The readout is converted to frames by the rate and split in half on each side of the frame.
// Because the timeline's angle equals its index, the expected angles are the sampled positions.
TEST(RollingCorrection, SpansHalfTheReadoutAroundTheFrame) {
  const auto timeline = timelineOf(20);
  RollingShutterDecision d;
  d.applied = true;
  d.readoutSeconds = 1.0 / 30.0;
  d.strength = 0.7;
  d.direction = RollingShutterScanDirection::topToBottom;

  // 1/30 s at 30 fps: frame 10 uses positions 9.5 and 10.5.
  auto c = rollingCorrection(10, d, 30.0f, timeline);
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->topCorrection().angleDeg(), 9.5, 1e-9);
  EXPECT_NEAR(c->bottomCorrection().angleDeg(), 10.5, 1e-9);
  // The decision's strength is passed through unchanged when it is a number.
  EXPECT_EQ(c->strength(), 0.7);

  // Bottom to top swaps them.
  d.direction = RollingShutterScanDirection::bottomToTop;
  c = rollingCorrection(10, d, 30.0f, timeline);
  EXPECT_NEAR(c->topCorrection().angleDeg(), 10.5, 1e-9);
  EXPECT_NEAR(c->bottomCorrection().angleDeg(), 9.5, 1e-9);

  // Rate 0 counts as 1 fps: 0.03 s is a half span of 0.015 frames.
  d.direction = RollingShutterScanDirection::topToBottom;
  d.readoutSeconds = 0.03;
  c = rollingCorrection(4, d, 0.0f, timeline);
  // 4 - 0.015 = 3.985 and 4 + 0.015 = 4.015 frames, read as degrees.
  EXPECT_NEAR(c->topCorrection().angleDeg(), 3.985, 1e-6);
  EXPECT_NEAR(c->bottomCorrection().angleDeg(), 4.015, 1e-6);

  // Past the timeline's ends the turn goes on at its pace (half a degree before the first
  // sample, half a degree after the last), so the end frames get the whole row correction;
  // NaN strength counts as 1.
  d.readoutSeconds = 1.0 / 30.0;
  d.strength = kNaN;
  // Recovers the signed turn about Y as 2 * atan2(y, w), so -0.5 degrees before frame 0 is told
  // apart from +0.5.
  const auto yDeg = [](const StabilizationQuaternion& q) {
    const auto n = q.normalized();
    return 2.0 * std::atan2(n.y, n.w) * 180.0 / M_PI;
  };
  struct EndCase {
    std::int64_t frame;
    double top, bottom;
  };
  // Frames 0 and 19 are the first and last samples, so the half-frame spans reach past both ends
  // of the timeline.
  for (const EndCase e : {EndCase{0, -0.5, 0.5}, EndCase{19, 18.5, 19.5}}) {
    SCOPED_TRACE(e.frame);
    c = rollingCorrection(e.frame, d, 30.0f, timeline);
    ASSERT_TRUE(c);
    EXPECT_NEAR(yDeg(c->topCorrection()), e.top, 1e-9);
    EXPECT_NEAR(yDeg(c->bottomCorrection()), e.bottom, 1e-9);
    // A NaN strength is reported as 1.0.
    EXPECT_EQ(c->strength(), 1.0);
  }

  // Not applied, or no readout: no correction.
  d.applied = false;
  EXPECT_FALSE(rollingCorrection(10, d, 30.0f, timeline));
  d.applied = true;
  d.readoutSeconds.reset();
  EXPECT_FALSE(rollingCorrection(10, d, 30.0f, timeline));
}

// Every value of the grid for eye e and frame f is e * 1000 + f, so a read value shows which eye
// and frame were picked; each grid holds gridSize * gridSize * 2 floats.
ResidualWarpGrids gridsOf(int eyes, int frames, int gridSize) {
  ResidualWarpGrids g;
  g.eyeCount = eyes;
  g.gridSize = gridSize;
  g.grids.resize(static_cast<std::size_t>(eyes));
  for (int e = 0; e < eyes; ++e)
    for (int f = 0; f < frames; ++f)
      g.grids[static_cast<std::size_t>(e)].push_back(
          std::vector<float>(static_cast<std::size_t>(gridSize * gridSize * 2), static_cast<float>(e * 1000 + f)));
  return g;
}

// 100 frames of 4 x 4 x 2 = 32 values per eye.
TEST(ResidualGridsForFrame, ReusesTheLastGridAndNeverReadsPastTheEnd) {
  const auto g = gridsOf(2, 100, 4);
  auto f = residualGridsForFrame(g, 42);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->size(), 2u);
  EXPECT_EQ((*f)[0][0], 42.0f);
  EXPECT_EQ((*f)[1][0], 1042.0f);
  // Frame 149 is past the last analysed frame 99, so grid 99 is reused.
  f = residualGridsForFrame(g, 149);  // beyond the analysed frames: grid 99
  EXPECT_EQ((*f)[0][0], 99.0f);
  // Index 31 is the last of the 32 values.
  EXPECT_EQ((*f)[1][31], 1099.0f);

  // No grids are returned when there is no eye, no frame, or any eye has an empty list.
  EXPECT_FALSE(residualGridsForFrame(gridsOf(0, 0, 4), 0));  // no eye
  EXPECT_FALSE(residualGridsForFrame(gridsOf(2, 0, 4), 0));  // no frame
  auto shortEye = gridsOf(2, 3, 4);
  shortEye.grids[1].clear();  // one eye without grids
  EXPECT_FALSE(residualGridsForFrame(shortEye, 1));
  auto wrongSize = gridsOf(2, 3, 4);
  wrongSize.grids[0][2].resize(5);  // not 4 x 4 x 2 values
  // Only the chosen frame's grid is size-checked: frame 1 is whole while frame 2 holds 5 values
  // instead of 32.
  EXPECT_TRUE(residualGridsForFrame(wrongSize, 1));
  EXPECT_FALSE(residualGridsForFrame(wrongSize, 2));
}

// Each list shorter than the others, or empty, passes. NaN or out-of-float strength, grid size 0,
// a grid whose length is not gridSize * gridSize * 2, and any non-finite value throw
// invalid_argument.
TEST(CheckResidualGrids, RefusesWhatTheWarpCannotApply) {
  EXPECT_NO_THROW(checkResidualGrids(gridsOf(2, 3, 4), 0.5));
  EXPECT_NO_THROW(checkResidualGrids(gridsOf(2, 0, 4), 1.0));  // short lists are not errors
  EXPECT_NO_THROW(checkResidualGrids(gridsOf(0, 0, 0), 1.0));
  struct Case {
    const char* name;
    ResidualWarpGrids grids;
    double strength;
  };
  auto wrongLength = gridsOf(2, 3, 4);
  // Leaves 31 of the 32 values.
  wrongLength.grids[1][2].pop_back();
  auto notFinite = gridsOf(2, 3, 4);
  notFinite.grids[0][1][7] = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"NaN strength", gridsOf(2, 3, 4), kNaN},
      {"strength beyond a float", gridsOf(2, 3, 4), 1e300},
      {"grid size 0", gridsOf(2, 3, 0), 1.0},
      {"wrong length", wrongLength, 1.0},
      {"infinite value", notFinite, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(checkResidualGrids(c.grids, c.strength), std::invalid_argument);
  }
}

// The note is a fixed head followed by packing (sbs or mv-hevc), backend, pixel format text and
// the average invalid ratio. The ratio is printed 0.375, 0.0 and 1e-05 for the three inputs.
TEST(StabilizedExportNote, NamesPackingBackendFormatAndAverage) {
  const std::string head =
      "Stabilized ERP export uses shared rig stabilization for both eyes, samples source fisheye with full input "
      "FOV, and renders 180-degree ERP. Output packing: ";
  auto note = stabilizedExportNote(StabilizedERPOutputPacking::sbs, Backend::cpu, "bgra8", 0.375);
  // rfind with position 0 returning 0 is a starts-with check.
  EXPECT_EQ(note.rfind(head + "sbs. Fisheye-to-ERP remap backend: cpu. Render pixel format: bgra8. ", 0), 0u);
  EXPECT_TRUE(note.ends_with("Average invalid pixel ratio: 0.375."));
  note = stabilizedExportNote(StabilizedERPOutputPacking::mvhevc, Backend::opencl, "rgba16float", 0.0);
  EXPECT_NE(note.find("Output packing: mv-hevc. Fisheye-to-ERP remap backend: opencl. Render pixel format: rgba16float."),
            std::string::npos);
  EXPECT_TRUE(note.ends_with("Average invalid pixel ratio: 0.0."));
  EXPECT_TRUE(stabilizedExportNote(StabilizedERPOutputPacking::sbs, Backend::cpu, "bgra8", 1e-05)
                  .ends_with("ratio: 1e-05."));
}

}  // namespace
}  // namespace qm
