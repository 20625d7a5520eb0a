/*
 * Tests the rolling-shutter auto-calibrator, which builds a report from IMU extraction packets, a
 * stabilization timeline and options. Helpers build packets that carry a physical readout
 * candidate in milliseconds or a frame-info candidate in microseconds, and a timeline that turns
 * by a fixed number of degrees per frame. The cases check the order in which the readout source is
 * chosen and the confidence for each one, the median and MAD of in-range candidates pooled across
 * tracks, and how per-frame motion sets the recommended strength. They also cover the clamping of
 * requested strength, the note text, tolerance of NaN input, and the repairs that the options
 * constructor makes to its values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "VADCore/AngleUnits.hpp"
#include "VADStabilization/RollingShutterAutoCalibrator.hpp"
#include "testkit/NonFiniteNumbers.hpp"

namespace qm {
namespace {

using testkit::kNaN;

// Holds only a physical-window candidate; one identity quaternion with a matching count gives the
// window the minimal content.
DJIFrameIMUPacket physicalPacket(float milliseconds) {
  DJIFrameIMUPacket p;
  PhysicalQuaternionWindow w;
  w.rollingReadoutMillisecondsCandidate = milliseconds;
  w.quaternions.push_back(QuaternionWXYZCandidate{1, 0, 0, 0});
  w.quaternionCount = 1;
  p.physicalQuaternionWindow = w;
  return p;
}

// Holds only a frame-info candidate in microseconds, so 15000 here stands for 15 ms.
DJIFrameIMUPacket frameInfoPacket(std::uint64_t microseconds) {
  DJIFrameIMUPacket p;
  p.readoutTimeMicrosecondsCandidate = microseconds;
  return p;
}

// Puts every packet in a single track, physical packets first, so pooling across several tracks is
// tested separately.
IMUExtractionReport reportWith(const std::vector<float>& physicalMs, const std::vector<std::uint64_t>& frameInfoUs) {
  IMUExtractionReport report;
  IMUTrackExtraction track;
  for (float ms : physicalMs) track.packets.push_back(physicalPacket(ms));
  for (std::uint64_t us : frameInfoUs) track.packets.push_back(frameInfoPacket(us));
  report.tracks.push_back(track);
  return report;
}

// Camera turning about render Y by `step` degrees per frame.
StabilizationTimeline turning(int frames, double step) {
  StabilizationTimeline t;
  t.frameRate = 30.0f;
  for (int i = 0; i < frames; ++i) {
    StabilizationFrameTransform f;
    f.frameIndex = i;
    f.currentOrientation = StabilizationQuaternion::fromRotationVector(0, step * i * kPi / 180.0, 0);
    t.samples.push_back(f);
  }
  return t;
}

// Readout candidates are accepted only between 0.05 ms and 20 ms, with a topToBottom scan
// direction.
RollingShutterAutoCalibrationOptions options(std::optional<double> manualSeconds = std::nullopt,
                                             double strength = 1.0) {
  return RollingShutterAutoCalibrationOptions(manualSeconds, strength, "topToBottom", 0.05, 20.0);
}

// The cases trace the fallback order: a usable manual value wins; otherwise in-range physical
// candidates; then frame-info; otherwise unavailable with no readout and confidence 0.
TEST(RollingShutterAutoCalibrator, ChoosesTheSourceInOrderOfPreference) {
  struct Case {
    const char* name;
    std::optional<double> manualSeconds;
    std::vector<float> physicalMs;
    std::vector<std::uint64_t> frameInfoUs;
    double motionStep;
    RollingShutterCalibrationSource source;
    std::optional<double> readoutSeconds;
    double confidence;
  } cases[] = {
      {"manual", 0.012, {10, 11}, {15000}, 1.0, RollingShutterCalibrationSource::manualOverride, 0.012, 1.0},
      {"manual, fast motion", 0.012, {}, {}, 9.0, RollingShutterCalibrationSource::manualOverride, 0.012, 0.92},
      {"manual above 200 ms", 0.25, {10, 10, 10, 12}, {}, 1.0, RollingShutterCalibrationSource::physicalMetadata,
       0.010, 0.82},
      {"manual below the minimum", 0.00001, {}, {15000}, 1.0, RollingShutterCalibrationSource::frameInfoMetadata,
       0.015, 0.68},
      {"manual NaN", kNaN, {}, {}, 1.0, RollingShutterCalibrationSource::unavailable, std::nullopt, 0.0},
      {"manual above the maximum but within 200 ms", 0.1, {}, {}, 1.0,
       RollingShutterCalibrationSource::manualOverride, 0.1, 1.0},
      {"physical spread", std::nullopt, {8, 10, 12}, {15000}, 1.0, RollingShutterCalibrationSource::physicalMetadata,
       0.010, 0.72},
      {"frame info only", std::nullopt, {}, {15000}, 1.0, RollingShutterCalibrationSource::frameInfoMetadata, 0.015,
       0.68},
      {"frame info, fast motion", std::nullopt, {}, {15000}, 9.0, RollingShutterCalibrationSource::frameInfoMetadata,
       0.015, 0.60},
      {"out of range only", std::nullopt, {0.01f, 25.0f, std::numeric_limits<float>::quiet_NaN()}, {10, 25000}, 1.0,
       RollingShutterCalibrationSource::unavailable, std::nullopt, 0.0},
  };
  // SCOPED_TRACE attaches the case name to every failure, and the final check requires even a NaN
  // manual value to leave the report printable.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = RollingShutterAutoCalibrator().calibrate(reportWith(c.physicalMs, c.frameInfoUs),
                                                            turning(10, c.motionStep), 30.0f,
                                                            options(c.manualSeconds));
    EXPECT_EQ(r.source, c.source);
    ASSERT_EQ(r.selectedReadoutSeconds.has_value(), c.readoutSeconds.has_value());
    if (c.readoutSeconds) {
      EXPECT_NEAR(*r.selectedReadoutSeconds, *c.readoutSeconds, 1e-9);
    }
    EXPECT_NEAR(r.confidence, c.confidence, 1e-9);
    // An unavailable result recommends strength 0 and uses the fixed note constant.
    if (c.source == RollingShutterCalibrationSource::unavailable) {
      EXPECT_EQ(r.recommendedStrength, 0.0);
      EXPECT_EQ(r.note, RollingShutterAutoCalibrator::kUnavailableNote);
    }
    EXPECT_NO_THROW(dumpPretty(r.toJson()));
  }
}

// Physical 8, 10, 12 (30 exceeds 20 ms) give median 10 with deviations 2, 0, 2, so the MAD is 2;
// frame-info 14, 16, 17 ms give median 16 with deviations 2, 0, 1, so the MAD is 1.
TEST(RollingShutterAutoCalibrator, CandidateStatisticsAcrossAllTracks) {
  auto report = reportWith({8, 10}, {14000});
  IMUTrackExtraction second;
  second.packets.push_back(physicalPacket(12));
  second.packets.push_back(physicalPacket(30));  // out of range
  second.packets.push_back(frameInfoPacket(16000));
  second.packets.push_back(frameInfoPacket(17000));
  report.tracks.push_back(second);
  const auto r = RollingShutterAutoCalibrator().calibrate(report, turning(3, 1.0), 25.0f, options());
  EXPECT_EQ(r.physicalCandidateCount, 3);
  EXPECT_EQ(r.frameInfoCandidateCount, 3);
  EXPECT_EQ(r.physicalMedianMilliseconds, 10.0);
  EXPECT_EQ(r.physicalMADMilliseconds, 2.0);
  EXPECT_EQ(r.frameInfoMedianMilliseconds, 16.0);
  EXPECT_EQ(r.frameInfoMADMilliseconds, 1.0);

  // An even count takes the mean of the middle pair.
  const auto even = RollingShutterAutoCalibrator().calibrate(reportWith({9, 12, 10, 20}, {}), turning(3, 1.0),
                                                             25.0f, options());
  // Sorted 9, 10, 12, 20, so the median is (10 + 12) / 2 = 11.
  EXPECT_EQ(even.physicalMedianMilliseconds, 11.0);
  EXPECT_EQ(even.physicalMADMilliseconds, 1.5);  // deviations 2, 1, 1, 9

  // With no candidates the counts are 0 and each median and MAD is absent rather than 0.
  const auto none = RollingShutterAutoCalibrator().calibrate(reportWith({}, {}), turning(3, 1.0), 25.0f, options());
  EXPECT_EQ(none.physicalCandidateCount, 0);
  EXPECT_FALSE(none.physicalMedianMilliseconds);
  EXPECT_FALSE(none.physicalMADMilliseconds);
  EXPECT_FALSE(none.frameInfoMedianMilliseconds);
  EXPECT_FALSE(none.frameInfoMADMilliseconds);
}

TEST(RollingShutterAutoCalibrator, RecommendedStrengthFollowsTheMotion) {
  struct Case {
    int frames;
    double step;
    double p95, max, strength;
  } cases[] = {
      {10, 2.4, 2.4, 2.4, 0.85},
      {10, 4.2, 4.2, 4.2, 1.0},
      {10, 6.0, 6.0, 6.0, 1.0},
      {10, 0.0, 0.0, 0.0, 0.65},
      {1, 5.0, 0.0, 0.0, 0.65},
      {0, 5.0, 0.0, 0.0, 0.65},
  };
  for (const auto& c : cases) {
    const auto r = RollingShutterAutoCalibrator().calibrate(reportWith({10}, {}), turning(c.frames, c.step), 30.0f,
                                                            options());
    EXPECT_NEAR(r.motionP95DegPerFrame, c.p95, 1e-6) << c.step;
    EXPECT_NEAR(r.motionMaxDegPerFrame, c.max, 1e-6) << c.step;
    EXPECT_NEAR(r.recommendedStrength, c.strength, 1e-6) << c.step;
  }
  // The p95 interpolates between the two largest steps of a varied motion.
  auto t = turning(1, 0.0);
  const double steps[] = {1, 2, 3, 4, 5};
  double angle = 0;
  for (double s : steps) {
    angle += s;
    StabilizationFrameTransform f;
    f.currentOrientation = StabilizationQuaternion::fromRotationVector(angle * kPi / 180.0, 0, 0);
    t.samples.push_back(f);
  }
  const auto r = RollingShutterAutoCalibrator().calibrate(reportWith({10}, {}), t, 30.0f, options());
  EXPECT_NEAR(r.motionP95DegPerFrame, 4.8, 1e-6);
  EXPECT_NEAR(r.motionMaxDegPerFrame, 5.0, 1e-6);
}

TEST(RollingShutterAutoCalibrator, StrengthDirectionAndEmptyVisualFields) {
  struct Case {
    double requested, selected;
  } cases[] = {{1.5, 1.0}, {-0.3, 0.0}, {0.4, 0.4}, {kNaN, 1.0}};
  for (const auto& c : cases) {
    const auto r = RollingShutterAutoCalibrator().calibrate(reportWith({10}, {}), turning(3, 1.0), 29.97f,
                                                            options(std::nullopt, c.requested));
    EXPECT_EQ(r.selectedStrength, c.selected) << c.requested;
  }
  // A field written after construction is limited again.
  auto later = options();
  later.requestedStrength = kNaN;
  later.requestedScanDirection = "bottomToTop";
  const auto r = RollingShutterAutoCalibrator().calibrate(reportWith({10}, {}), turning(3, 1.0), 29.97f, later);
  EXPECT_EQ(r.selectedStrength, 1.0);
  EXPECT_EQ(r.selectedScanDirection, "bottomToTop");
  // The report takes the frame rate passed to `calibrate`, not the timeline's 30.
  EXPECT_EQ(r.frameRate, 29.97f);
  EXPECT_EQ(r.schemaVersion, 1);
  // No visual pass runs here, so the visual flag is false, its counts are 0 and every optional
  // visual field is absent.
  EXPECT_FALSE(r.visualResidualApplied);
  EXPECT_EQ(r.visualCandidateCount, 0);
  EXPECT_EQ(r.visualEvaluatedFramePairs, 0);
  EXPECT_FALSE(r.visualBaselineScore || r.visualSelectedScore || r.visualImprovementPercent ||
               r.visualSelectedReadoutSeconds || r.visualSelectedStrength || r.visualSelectedScanDirection ||
               r.visualNote);
}

TEST(RollingShutterAutoCalibrator, NoteCarriesSourceMillisecondsAndConfidence) {
  const auto r =
      RollingShutterAutoCalibrator().calibrate(reportWith({10, 10, 10, 12}, {}), turning(3, 1.0), 30.0f, options());
  // The readout is printed in milliseconds with three decimals and the confidence with two, after
  // the source's raw name.
  EXPECT_EQ(r.note,
            "Rolling-shutter readout selected from physicalMetadata: 10.000 ms, confidence 0.82. This is "
            "metadata/IMU calibration; visual residual calibration can refine it later.");
  const auto manual =
      RollingShutterAutoCalibrator().calibrate(reportWith({}, {}), turning(3, 1.0), 30.0f, options(0.0123456));
  // 0.0123456 s is 12.3456 ms, which rounds to 12.346.
  EXPECT_EQ(manual.note,
            "Rolling-shutter readout selected from manualOverride: 12.346 ms, confidence 1.00. This is "
            "metadata/IMU calibration; visual residual calibration can refine it later.");
}

TEST(RollingShutterAutoCalibrator, DamagedInputsKeepTheReportWritable) {
  auto t = turning(6, 2.0);
  // The NaN component corrupts frame 3, yet the maximum stays at the true 2° step, so steps
  // touching that frame do not inflate the motion statistics.
  t.samples[3].currentOrientation.y = kNaN;
  const auto r = RollingShutterAutoCalibrator().calibrate(reportWith({10}, {}), t, std::nanf(""), options());
  EXPECT_NEAR(r.motionMaxDegPerFrame, 2.0, 1e-6);
  // A NaN frame rate is stored as 0, which keeps the report encodable and lets it round-trip to an
  // equal value.
  EXPECT_EQ(r.frameRate, 0.0f);
  EXPECT_EQ(RollingShutterAutoCalibrationReport::fromJson(parseJson(dumpPretty(r.toJson()))), r);
}

// The constructor clamps strength to [0, 1] (NaN and +inf become 1), turns a negative or NaN
// minimum into 0, and raises a NaN maximum or one below the minimum to the minimum.
TEST(RollingShutterAutoCalibrationOptions, RepairsItsValues) {
  struct Case {
    double strength, minMs, maxMs;
    double wantStrength, wantMin, wantMax;
  } cases[] = {
      {1.5, 0.05, 20, 1.0, 0.05, 20},   {-1, 0.05, 20, 0.0, 0.05, 20},  {kNaN, -3, 20, 1.0, 0.0, 20},
      {0.5, kNaN, 20, 0.5, 0.0, 20},    {0.5, 5, 2, 0.5, 5, 5},         {0.5, 5, kNaN, 0.5, 5, 5},
      {std::numeric_limits<double>::infinity(), 0, 1, 1.0, 0, 1},
  };
  for (const auto& c : cases) {
    const RollingShutterAutoCalibrationOptions o(0.5, c.strength, "bottomToTop", c.minMs, c.maxMs);
    EXPECT_EQ(o.requestedStrength, c.wantStrength);
    EXPECT_EQ(o.minReadoutMilliseconds, c.wantMin);
    EXPECT_EQ(o.maxReadoutMilliseconds, c.wantMax);
    // The manual value passes through unchanged even at 0.5 s; the 200 ms limit from the
    // source-order test applies only inside `calibrate`.
    EXPECT_EQ(o.manualReadoutSeconds, 0.5);
    EXPECT_EQ(o.requestedScanDirection, "bottomToTop");
  }
}

}  // namespace
}  // namespace qm
