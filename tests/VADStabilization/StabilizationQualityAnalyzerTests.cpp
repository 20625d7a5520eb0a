/*
 * Tests StabilizationQualityAnalyzer, which turns a stabilization timeline into a quality report.
 * Each series carries statistics: count, mean, RMS, a linearly interpolated 95th percentile, and
 * max. The report also carries reduction percentages. Frame-to-frame deltas of the current and
 * target orientations give raw and stabilized motion, which the frame rate scales into angular
 * velocities; yaw, horizon tilt and gravity tilt series come from per-frame fields. The tests
 * cover empty and one-frame input, percentile arithmetic, frame-rate clamping, the sign of
 * reductions, yaw wrapping, tilt measures, skipping of non-finite values, huge values and the JSON
 * form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "VADCore/AngleUnits.hpp"
#include "VADStabilization/StabilizationQualityAnalyzer.hpp"
#include "testkit/JsonKeys.hpp"
#include "testkit/NonFiniteNumbers.hpp"

namespace qm {
namespace {

using testkit::kNaN;
using testkit::kInf;

// Converts degrees to radians and scales the axis by them, so the angle is exact only for a
// unit-length axis.
StabilizationQuaternion rotation(double degrees, double ax, double ay, double az) {
  const double r = degrees * kPi / 180.0;
  return StabilizationQuaternion::fromRotationVector(ax * r, ay * r, az * r);
}

// Sets only the frame index; all other fields keep their defaults.
StabilizationFrameTransform frame(std::int64_t index) {
  StabilizationFrameTransform f;
  f.frameIndex = index;
  return f;
}

// A camera panning about render Y by `rawStep` degrees per frame while the target moves by
// `targetStep` degrees per frame.
StabilizationTimeline panningTimeline(int frames, double rawStep, double targetStep, float rate = 30.0f) {
  StabilizationTimeline t;
  t.frameRate = rate;
  for (int i = 0; i < frames; ++i) {
    auto f = frame(i);
    f.currentOrientation = rotation(rawStep * i, 0, 1, 0);
    f.targetOrientation = rotation(targetStep * i, 0, 1, 0);
    // With correction = current⁻¹ · target, current · correction equals target.
    f.correction = f.currentOrientation.inverse().multiplied(f.targetOrientation);
    f.correctionAngleDeg = f.correction.angleDeg();
    t.samples.push_back(f);
  }
  return t;
}

// Lists all 13 series so a test can check each at once; a new series must be added here to be
// covered.
std::vector<const StabilizationSeriesStats*> allSeries(const StabilizationQualityReport& r) {
  return {&r.rawFrameDeltaDeg,       &r.stabilizedFrameDeltaDeg,  &r.rawAngularVelocityDegPerSec,
          &r.stabilizedAngularVelocityDegPerSec, &r.correctionAngleDeg, &r.currentYawDeg,
          &r.targetYawDeg,           &r.yawResidualDeg,           &r.rawHorizonTiltDeg,
          &r.stabilizedHorizonTiltDeg, &r.rawGravityTiltDeg,      &r.stabilizedGravityTiltDeg,
          &r.altCorrectionGravityTiltDeg};
}

TEST(StabilizationQualityAnalyzer, EmptyTimelineGivesZeros) {
  StabilizationTimeline t;
  t.frameRate = 30.0f;
  // Even with no frames the report must serialize, and every series stays at its default value.
  const auto r = StabilizationQualityAnalyzer().analyze(t);
  EXPECT_EQ(r.frameCount, 0);
  EXPECT_EQ(r.frameRate, 30.0f);
  for (const auto* s : allSeries(r)) EXPECT_EQ(*s, StabilizationSeriesStats{});
  EXPECT_EQ(r.yawFollowCommitCount, 0);
  EXPECT_EQ(r.rmsAngularVelocityReductionPercent, 0.0);
  EXPECT_EQ(r.p95AngularVelocityReductionPercent, 0.0);
  EXPECT_EQ(r.horizonTiltReductionPercent, 0.0);
  EXPECT_EQ(r.gravityTiltReductionPercent, 0.0);
  EXPECT_EQ(r.note, StabilizationQualityReport::kNote);
  EXPECT_NO_THROW(dumpPretty(r.toJson()));
}

TEST(StabilizationQualityAnalyzer, OneFrameTimelineHasNoDeltasAndSingleValueStats) {
  StabilizationTimeline t;
  t.frameRate = 30.0f;
  auto f = frame(0);
  f.currentOrientation = rotation(20, 1, 0, 0);
  f.correctionAngleDeg = 4.0;
  f.currentYawDeg = -30.0;
  f.targetYawDeg = -10.0;
  t.samples.push_back(f);
  const auto r = StabilizationQualityAnalyzer().analyze(t);
  // Deltas need two frames, so a single frame leaves all four motion series empty.
  EXPECT_EQ(r.frameCount, 1);
  EXPECT_EQ(r.rawFrameDeltaDeg.count, 0);
  EXPECT_EQ(r.stabilizedFrameDeltaDeg.count, 0);
  EXPECT_EQ(r.rawAngularVelocityDegPerSec.count, 0);
  EXPECT_EQ(r.stabilizedAngularVelocityDegPerSec.count, 0);
  const std::pair<const StabilizationSeriesStats*, double> single[] = {
      {&r.correctionAngleDeg, 4.0}, {&r.currentYawDeg, -30.0}, {&r.targetYawDeg, -10.0}, {&r.yawResidualDeg, 20.0}};
  for (const auto& [s, v] : single) {
    EXPECT_EQ(s->count, 1);
    EXPECT_DOUBLE_EQ(s->mean, v);
    EXPECT_DOUBLE_EQ(s->p95, v);
    EXPECT_DOUBLE_EQ(s->max, v);
    EXPECT_DOUBLE_EQ(s->rms, std::fabs(v));
  }
  // Horizon tilt reads orientations, so the 20-degree X rotation gives 20 degrees; the gravity
  // series stay empty because no gravity field is set.
  EXPECT_EQ(r.rawHorizonTiltDeg.count, 1);
  EXPECT_NEAR(r.rawHorizonTiltDeg.mean, 20.0, 1e-9);
  EXPECT_EQ(r.stabilizedHorizonTiltDeg.count, 1);
  EXPECT_EQ(r.rawGravityTiltDeg.count, 0);  // no gravity on the frame
}

// The percentile uses rank 0.95 × (n - 1) on the sorted values and interpolates between
// neighbours. {1, 2, 3} gives rank 1.9, so 2 + 0.9 × (3 - 2) = 2.9. {0, 10} gives rank 0.95, so
// 9.5.
TEST(StabilizationQualityAnalyzer, StatisticsUseLinearInterpolatedPercentile) {
  struct Case {
    std::vector<double> values;
    double mean, rms, p95, max;
  } cases[] = {
      {{0, 10}, 5, std::sqrt(50.0), 9.5, 10},
      {{10, 0}, 5, std::sqrt(50.0), 9.5, 10},  // sorted before the percentile
      {{3, 1, 2}, 2, std::sqrt(14.0 / 3.0), 2.9, 3},
      {{7}, 7, 7, 7, 7},
  };
  for (const auto& c : cases) {
    StabilizationTimeline t;
    t.frameRate = 30.0f;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      auto f = frame(static_cast<std::int64_t>(i));
      f.correctionAngleDeg = c.values[i];
      t.samples.push_back(f);
    }
    const auto s = StabilizationQualityAnalyzer().analyze(t).correctionAngleDeg;
    EXPECT_EQ(s.count, static_cast<std::int64_t>(c.values.size()));
    EXPECT_DOUBLE_EQ(s.mean, c.mean);
    EXPECT_DOUBLE_EQ(s.rms, c.rms);
    EXPECT_DOUBLE_EQ(s.p95, c.p95);
    EXPECT_DOUBLE_EQ(s.max, c.max);
  }
  // 21 values 0..20: rank 19 falls exactly on a value.
  StabilizationTimeline t;
  // The values go in descending order, so the sort is exercised. For n = 21, rank 0.95 × 20 = 19
  // is exact.
  for (int i = 20; i >= 0; --i) {
    auto f = frame(20 - i);
    f.correctionAngleDeg = i;
    t.samples.push_back(f);
  }
  EXPECT_DOUBLE_EQ(StabilizationQualityAnalyzer().analyze(t).correctionAngleDeg.p95, 19.0);
}

TEST(StabilizationQualityAnalyzer, VelocitiesUseTheRateRaisedToAtLeastOne) {
  // Zero, negative, below-one, NaN and infinite rates all become 1.0. The velocity is the
  // per-frame delta times the rate, so 2 degrees per frame reads as 2 degrees per second.
  const float rates[] = {0.0f, -24.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
  for (float rate : rates) {
    const auto r = StabilizationQualityAnalyzer().analyze(panningTimeline(5, 2.0, 0.0, rate));
    EXPECT_EQ(r.frameRate, 1.0f) << rate;
    EXPECT_NEAR(r.rawAngularVelocityDegPerSec.mean, 2.0, 1e-9) << rate;
    EXPECT_EQ(r.rawAngularVelocityDegPerSec.count, 4);
  }
  const auto r = StabilizationQualityAnalyzer().analyze(panningTimeline(5, 2.0, 0.0, 25.0f));
  EXPECT_EQ(r.frameRate, 25.0f);
  EXPECT_NEAR(r.rawFrameDeltaDeg.mean, 2.0, 1e-9);
  // At 25 fps, 2 degrees per frame is 50 degrees per second. The target is constant, so the
  // stabilized velocity is 0 and both reductions are 100 percent.
  EXPECT_NEAR(r.rawAngularVelocityDegPerSec.rms, 50.0, 1e-7);
  EXPECT_NEAR(r.stabilizedAngularVelocityDegPerSec.max, 0.0, 1e-9);
  EXPECT_NEAR(r.rmsAngularVelocityReductionPercent, 100.0, 1e-6);
  EXPECT_NEAR(r.p95AngularVelocityReductionPercent, 100.0, 1e-6);
}

TEST(StabilizationQualityAnalyzer, ReductionsAreZeroForStillCameraAndNegativeWhenWorse) {
  // With no raw motion the reductions are 0 percent rather than the result of a division by zero.
  const auto still = StabilizationQualityAnalyzer().analyze(panningTimeline(6, 0.0, 0.0));
  EXPECT_EQ(still.rawAngularVelocityDegPerSec.rms, 0.0);
  EXPECT_EQ(still.rmsAngularVelocityReductionPercent, 0.0);
  EXPECT_EQ(still.p95AngularVelocityReductionPercent, 0.0);
  EXPECT_EQ(still.horizonTiltReductionPercent, 0.0);

  // A raw step of 1 degree against a target step of 3 degrees gives (1 - 3) / 1 × 100 = -200
  // percent: stabilizing made the motion worse.
  const auto worse = StabilizationQualityAnalyzer().analyze(panningTimeline(6, 1.0, 3.0));
  EXPECT_NEAR(worse.rmsAngularVelocityReductionPercent, -200.0, 1e-6);
  EXPECT_NEAR(worse.p95AngularVelocityReductionPercent, -200.0, 1e-6);
}

TEST(StabilizationQualityAnalyzer, YawResidualWrapsAndCommitsAreCounted) {
  struct Case {
    double current, target, residual;
  } cases[] = {{179, -179, 2}, {-179, 179, 2}, {10, 350, 20}, {90, -90, 180}, {1e300, 0, -1}};
  StabilizationTimeline t;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto f = frame(static_cast<std::int64_t>(i));
    f.currentYawDeg = cases[i].current;
    f.targetYawDeg = cases[i].target;
    // Commits on indices 0, 2 and 4 give the expected count of 3.
    f.yawFollowCommitted = i % 2 == 0;
    t.samples.push_back(f);
  }
  // Analyze the cases one by one so each residual is the series' only value.
  for (const auto& c : cases) {
    StabilizationTimeline one;
    auto f = frame(0);
    f.currentYawDeg = c.current;
    f.targetYawDeg = c.target;
    one.samples.push_back(f);
    const auto residual = StabilizationQualityAnalyzer().analyze(one).yawResidualDeg;
    ASSERT_EQ(residual.count, 1);
    if (c.residual >= 0) {
      EXPECT_NEAR(residual.max, c.residual, 1e-9) << c.current << " " << c.target;
    }
    EXPECT_GE(residual.max, 0.0);
    EXPECT_LE(residual.max, 180.0);
  }
  const auto r = StabilizationQualityAnalyzer().analyze(t);
  EXPECT_EQ(r.yawFollowCommitCount, 3);
  EXPECT_NO_THROW(dumpPretty(r.toJson()));
}

TEST(StabilizationQualityAnalyzer, HorizonAndGravityTilts) {
  StabilizationTimeline t;
  t.frameRate = 30.0f;
  // Frame 0: pitched 10 degrees, fully corrected, gravity tilted with the camera.
  auto a = frame(0);
  a.currentOrientation = rotation(10, 1, 0, 0);
  a.targetOrientation = StabilizationQuaternion::identity();
  // The correction undoes the pitch, and gravity is render down turned by the correction, so it
  // tilts 10 degrees with the camera.
  a.correction = a.currentOrientation.inverse();
  const auto down = a.correction.rotatedVector(0, -1, 0);
  a.gravityX = down.x;
  a.gravityY = down.y;
  a.gravityZ = down.z;
  // Frame 1: no gravity; frame 2: a gravity vector too short to give a direction.
  auto b = a;
  b.frameIndex = 1;
  b.gravityX = b.gravityY = b.gravityZ = std::nullopt;
  auto c = a;
  c.frameIndex = 2;
  c.gravityX = 0.0;
  // A gravity vector of length 1e-10 yields no direction, so the gravity series keep only frame 0.
  c.gravityY = -1e-10;
  c.gravityZ = 0.0;
  t.samples = {a, b, c};
  const auto r = StabilizationQualityAnalyzer().analyze(t);
  // Horizon tilt uses orientations only, so all three frames count regardless of gravity.
  EXPECT_EQ(r.rawHorizonTiltDeg.count, 3);
  EXPECT_NEAR(r.rawHorizonTiltDeg.mean, 10.0, 1e-9);
  EXPECT_NEAR(r.stabilizedHorizonTiltDeg.max, 0.0, 1e-6);
  EXPECT_NEAR(r.horizonTiltReductionPercent, 100.0, 1e-4);
  ASSERT_EQ(r.rawGravityTiltDeg.count, 1);
  ASSERT_EQ(r.stabilizedGravityTiltDeg.count, 1);
  ASSERT_EQ(r.altCorrectionGravityTiltDeg.count, 1);
  EXPECT_NEAR(r.rawGravityTiltDeg.mean, 10.0, 1e-9);
  EXPECT_NEAR(r.stabilizedGravityTiltDeg.mean, 0.0, 1e-6);
  // current * target^-1 turns up the other way here: 10 degrees past render up.
  EXPECT_NEAR(r.altCorrectionGravityTiltDeg.mean, 20.0, 1e-6);
  EXPECT_NEAR(r.gravityTiltReductionPercent, 100.0, 1e-4);
}

TEST(StabilizationQualityAnalyzer, NonFiniteInputsAreSkippedAndTheReportStaysWritable) {
  auto t = panningTimeline(6, 2.0, 0.0);
  for (auto& f : t.samples) {
    f.gravityX = 0.0;
    f.gravityY = -9.8;
    f.gravityZ = 0.0;
  }
  // Each poisoned field should remove only the series entries that read it, leaving the other
  // samples intact.
  t.samples[2].currentOrientation.x = kNaN;
  t.samples[3].targetOrientation.w = kInf;
  t.samples[4].correction.y = kNaN;
  t.samples[1].gravityZ = kNaN;
  t.samples[5].gravityX = kInf;
  t.samples[1].correctionAngleDeg = kNaN;
  t.samples[0].currentYawDeg = kInf;
  t.samples[0].targetYawDeg = -kInf;
  t.smoothingWindowSeconds = kNaN;
  t.maxCorrectionDeg = kInf;

  const auto r = StabilizationQualityAnalyzer().analyze(t);
  // Sample 2 spoils raw pairs (1,2) and (2,3); sample 3 spoils target pairs (2,3) and (3,4).
  EXPECT_EQ(r.rawFrameDeltaDeg.count, 3);
  EXPECT_EQ(r.stabilizedFrameDeltaDeg.count, 3);
  EXPECT_NEAR(r.rawFrameDeltaDeg.max, 2.0, 1e-9);
  // One NaN correction angle drops one of six entries. The infinite yaws of sample 0 drop one
  // entry from each yaw series and from the residual.
  EXPECT_EQ(r.correctionAngleDeg.count, 5);
  EXPECT_EQ(r.currentYawDeg.count, 5);
  EXPECT_EQ(r.targetYawDeg.count, 5);
  EXPECT_EQ(r.yawResidualDeg.count, 5);
  // Tilt series that read more of the poisoned fields keep fewer samples.
  EXPECT_EQ(r.rawHorizonTiltDeg.count, 5);
  EXPECT_EQ(r.stabilizedHorizonTiltDeg.count, 4);
  // Raw gravity tilt loses samples 1 and 5 for their non-finite gravity, leaving 4.
  EXPECT_EQ(r.rawGravityTiltDeg.count, 4);
  EXPECT_EQ(r.stabilizedGravityTiltDeg.count, 3);   // also without sample 4's correction
  EXPECT_EQ(r.altCorrectionGravityTiltDeg.count, 2);  // also without samples 2 and 3
  // A non-finite window and a non-finite max correction are reported as 0.
  EXPECT_EQ(r.smoothingWindowSeconds, 0.0);
  EXPECT_EQ(r.maxCorrectionDeg, 0.0);

  const std::string text = dumpPretty(r.toJson());
  // The round trip through text shows that no non-finite value reaches the JSON writer.
  EXPECT_EQ(StabilizationQualityReport::fromJson(parseJson(text)), r);
}

// Squaring 1e300 overflows a double, and three 1.7e308 values sum past the double range. The exact
// RMS of 1e300 and mean of 1.7e308 require statistics that avoid plain sums of squares and plain
// totals.
TEST(StabilizationQualityAnalyzer, HugeStoredAnglesStayFinite) {
  StabilizationTimeline t;
  for (int i = 0; i < 3; ++i) {
    auto f = frame(i);
    f.currentYawDeg = 1e300;
    f.targetYawDeg = -1e300;
    f.correctionAngleDeg = 1.7e308;
    t.samples.push_back(f);
  }
  const auto r = StabilizationQualityAnalyzer().analyze(t);
  EXPECT_DOUBLE_EQ(r.currentYawDeg.rms, 1e300);
  EXPECT_DOUBLE_EQ(r.correctionAngleDeg.mean, 1.7e308);
  EXPECT_NO_THROW(dumpPretty(r.toJson()));
}

using testkit::keysOf;

TEST(StabilizationQualityReport, RoundTripsWithExactKeys) {
  // Every timeline setting is changed from its default, so each one appears in the JSON with a
  // checkable value.
  auto t = panningTimeline(8, 1.5, 0.25, 29.97f);
  t.targetMode = StabilizationTargetMode::level;
  t.quaternionBasis = StabilizationQuaternionBasis::djiNegYUpXLeft;
  t.levelReference = StabilizationLevelReference::gravity;
  t.tiltOrder = StabilizationTiltOrder::yawTilt;
  t.stabilizationYawAnchorDeg = -3.5;
  t.tiltCorrectionMix = 1.0;
  t.pitchCorrectionMix = 0.5;
  t.rollCorrectionMix = 0.25;
  t.smoothingWindowSeconds = 2.0;
  t.maxCorrectionDeg = 25.0;
  const auto report = StabilizationQualityAnalyzer().analyze(t);
  const Json j = report.toJson();
  const std::set<std::string> expected = {
      "frameRate", "frameCount", "smoothingWindowSeconds", "maxCorrectionDeg", "targetMode", "quaternionBasis",
      "levelReference", "tiltOrder", "stabilizationYawAnchorDeg", "tiltCorrectionMix", "pitchCorrectionMix",
      "rollCorrectionMix", "rawFrameDeltaDeg", "stabilizedFrameDeltaDeg", "rawAngularVelocityDegPerSec",
      "stabilizedAngularVelocityDegPerSec", "correctionAngleDeg", "currentYawDeg", "targetYawDeg",
      "yawResidualDeg", "yawFollowCommitCount", "rmsAngularVelocityReductionPercent",
      "p95AngularVelocityReductionPercent", "rawHorizonTiltDeg", "stabilizedHorizonTiltDeg",
      "horizonTiltReductionPercent", "rawGravityTiltDeg", "stabilizedGravityTiltDeg",
      "altCorrectionGravityTiltDeg", "gravityTiltReductionPercent", "note"};
  EXPECT_EQ(keysOf(j), expected);
  EXPECT_EQ(keysOf(j["yawResidualDeg"]), (std::set<std::string>{"count", "mean", "rms", "p95", "max"}));
  EXPECT_EQ(j["targetMode"], "level");
  EXPECT_EQ(j["quaternionBasis"], "djiNegYUpXLeft");
  EXPECT_EQ(j["levelReference"], "gravity");
  EXPECT_EQ(j["tiltOrder"], "yawTilt");
  // The float 29.97 is written as its shortest form, not as the digits of the widened double.
  EXPECT_EQ(dumpCompact(j["frameRate"]), "29.97");
  // Counts are written as JSON integers, not as floating-point numbers.
  EXPECT_TRUE(j["rawFrameDeltaDeg"]["count"].is_number_integer());

  EXPECT_EQ(StabilizationQualityReport::fromJson(parseJson(dumpPretty(j))), report);
  // Every top-level key is required on decode.
  for (const auto& key : expected) {
    Json missing = j;
    missing.erase(key);
    EXPECT_THROW(StabilizationQualityReport::fromJson(missing), JsonDecodeError) << key;
  }
  Json missingInner = j;
  missingInner["currentYawDeg"].erase("p95");
  EXPECT_THROW(StabilizationQualityReport::fromJson(missingInner), JsonDecodeError);
  Json badMode = j;
  // An enum string outside the known target modes is rejected.
  badMode["targetMode"] = "follow";
  EXPECT_THROW(StabilizationQualityReport::fromJson(badMode), JsonDecodeError);
}

}  // namespace
}  // namespace qm
