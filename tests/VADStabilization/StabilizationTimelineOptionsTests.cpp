/*
 * Tests StabilizationTimelineOptions::repaired, which returns a copy with some double fields
 * brought into range. Each case names a field through a pointer to member. One loop sets that
 * field on default options, repairs them, and checks the stored value. It also checks that every
 * other field kept its default and that repairing again changes nothing. A second test lists
 * fields that repaired leaves alone, even when their values are unusable, and it covers negative
 * zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "VADStabilization/StabilizationTimelineOptions.hpp"
#include "testkit/NonFiniteNumbers.hpp"

namespace qm {
namespace {

using testkit::kNaN;
using testkit::kInf;

using Field = double StabilizationTimelineOptions::*;

// Traced rules: assist strength is clamped to [0, 1] with non-finite values going to 0. Assist
// smoothing NaN becomes 3 and negative becomes 0, while large finite values stay. Assist max +inf
// becomes 6. A zero cutoff is raised to 0.01 and a non-finite cutoff becomes 0.4. A negative beta
// becomes 0 and a NaN beta becomes 0.04. Negative or non-finite thresholds become 0. The anchor
// and acceleration keep finite negatives but turn non-finite values into 0. Non-finite trims
// become 0.
TEST(StabilizationTimelineOptions, RepairRules) {
  struct Case {
    const char* name;
    Field field;
    double given;
    double stored;
  } cases[] = {
      {"assist strength above 1", &StabilizationTimelineOptions::gravityAssistStrength, 1.7, 1.0},
      {"assist strength negative", &StabilizationTimelineOptions::gravityAssistStrength, -0.2, 0.0},
      {"assist strength NaN", &StabilizationTimelineOptions::gravityAssistStrength, kNaN, 0.0},
      {"assist strength inf", &StabilizationTimelineOptions::gravityAssistStrength, kInf, 0.0},
      {"assist strength inside", &StabilizationTimelineOptions::gravityAssistStrength, 0.4, 0.4},
      {"assist smoothing NaN", &StabilizationTimelineOptions::gravityAssistSmoothingSeconds, kNaN, 3.0},
      {"assist smoothing negative", &StabilizationTimelineOptions::gravityAssistSmoothingSeconds, -1.0, 0.0},
      {"assist smoothing kept", &StabilizationTimelineOptions::gravityAssistSmoothingSeconds, 1e9, 1e9},
      {"assist max +inf", &StabilizationTimelineOptions::gravityAssistMaxCorrectionDeg, kInf, 6.0},
      {"assist max negative", &StabilizationTimelineOptions::gravityAssistMaxCorrectionDeg, -2.0, 0.0},
      {"cutoff 0", &StabilizationTimelineOptions::yawSmoothMinCutoffHz, 0.0, 0.01},
      {"cutoff NaN", &StabilizationTimelineOptions::yawSmoothMinCutoffHz, kNaN, 0.4},
      {"cutoff -inf", &StabilizationTimelineOptions::yawSmoothMinCutoffHz, -kInf, 0.4},
      {"cutoff kept", &StabilizationTimelineOptions::yawSmoothMinCutoffHz, 2.5, 2.5},
      {"beta negative", &StabilizationTimelineOptions::yawSmoothBeta, -0.1, 0.0},
      {"beta NaN", &StabilizationTimelineOptions::yawSmoothBeta, kNaN, 0.04},
      {"pitch threshold negative", &StabilizationTimelineOptions::pitchFollowThresholdDeg, -5.0, 0.0},
      {"pitch threshold NaN", &StabilizationTimelineOptions::pitchFollowThresholdDeg, kNaN, 0.0},
      {"roll threshold inf", &StabilizationTimelineOptions::rollFollowThresholdDeg, kInf, 0.0},
      {"roll threshold kept", &StabilizationTimelineOptions::rollFollowThresholdDeg, 7.0, 7.0},
      {"anchor negative kept", &StabilizationTimelineOptions::stabilizationYawAnchorDeg, -90.0, -90.0},
      {"anchor NaN", &StabilizationTimelineOptions::stabilizationYawAnchorDeg, kNaN, 0.0},
      {"acceleration negative kept", &StabilizationTimelineOptions::yawFollowAccelerationDegPerSec2, -3.0, -3.0},
      {"acceleration -inf", &StabilizationTimelineOptions::yawFollowAccelerationDegPerSec2, -kInf, 0.0},
      {"pitch trim kept", &StabilizationTimelineOptions::horizonPitchTrimDeg, -1.5, -1.5},
      {"pitch trim inf", &StabilizationTimelineOptions::horizonPitchTrimDeg, kInf, 0.0},
      {"roll trim NaN", &StabilizationTimelineOptions::horizonRollTrimDeg, kNaN, 0.0},
  };
  for (const auto& c : cases) {
    StabilizationTimelineOptions o;
    o.*c.field = c.given;
    // The original o keeps the bad value. Only the returned copy is repaired.
    const StabilizationTimelineOptions r = o.repaired();
    EXPECT_EQ(r.*c.field, c.stored) << c.name;
    // Nothing else moved.
    StabilizationTimelineOptions expected = o;
    expected.*c.field = c.stored;
    // The expected copy differs from o only in the one field, so any other change made by repaired
    // shows up here.
    EXPECT_EQ(r, expected) << c.name;
    // Repair is idempotent: a repaired value is already in range.
    EXPECT_EQ(r.repaired(), r) << c.name;
  }
}

// None of these fields is touched by repaired: a negative limit, NaN values, a negative deadband,
// an infinite window and a huge smoothing time all survive. rollCorrectionMix stays absent and is
// not filled in.
TEST(StabilizationTimelineOptions, FieldsWithoutRulesAreKeptEvenWhenUnusable) {
  StabilizationTimelineOptions o;
  o.maxCorrectionDeg = -4.0;
  o.yawCommitThresholdDeg = kNaN;
  o.yawDeadbandDeg = -1.0;
  o.tiltCorrectionMix = kNaN;
  o.smoothingWindowSeconds = kInf;
  o.gravitySmoothingSeconds = 1e300;
  o.pitchCorrectionMix = -3.0;
  const StabilizationTimelineOptions r = o.repaired();
  EXPECT_EQ(r.maxCorrectionDeg, -4.0);
  EXPECT_TRUE(std::isnan(r.yawCommitThresholdDeg));
  EXPECT_EQ(r.yawDeadbandDeg, -1.0);
  EXPECT_TRUE(std::isnan(r.tiltCorrectionMix));
  EXPECT_EQ(r.smoothingWindowSeconds, kInf);
  EXPECT_EQ(r.gravitySmoothingSeconds, 1e300);
  EXPECT_EQ(r.pitchCorrectionMix, -3.0);
  EXPECT_FALSE(r.rollCorrectionMix.has_value());
  // Negative zero is not negative.
  o.pitchFollowThresholdDeg = -0.0;
  // -0.0 is not below zero, so it is kept as is, sign bit included, instead of being replaced by
  // +0.
  EXPECT_TRUE(std::signbit(o.repaired().pitchFollowThresholdDeg));
}

}  // namespace
}  // namespace qm
