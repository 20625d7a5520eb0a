/*
 * Tests StabilizationTimelineBuilder::build from start to finish, using synthetic DJI IMU
 * extraction reports made by the fixture helpers. The tests check which track and packets the
 * builder reads, how it maps the quaternion basis and gravity, and how it treats drone window
 * packets. They also check how it repairs frame rates, window lengths and correction mixes. Each
 * test builds a report, calls B().build with a frame rate and options that start from rawOptions,
 * then inspects the returned samples and recorded settings. The static framesFromSeconds helper is
 * also tested directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VADStabilization/StabilizationTimelineBuilder.hpp"
#include "VADStabilization/TimelineBuilderFixtures.hpp"
#include "testkit/NonFiniteNumbers.hpp"

namespace qm {
namespace {

using Q = StabilizationQuaternion;
using V = StabilizationQuaternion::Vector3;
using B = StabilizationTimelineBuilder;
using test::axisAngleDeg;
using test::fusedPacket;
using test::reportOf;
using test::trackOf;
using test::windowPacket;

using testkit::kNaN;
using testkit::kInf;

// Options that leave the telemetry untouched: a raw basis, a 360 degree limit wide enough that no
// correction gets clipped, and droneAutoBasis off so window-only reports keep this basis. Tests
// change single fields from this starting point.
StabilizationTimelineOptions rawOptions(StabilizationTargetMode mode) {
  StabilizationTimelineOptions o;
  o.quaternionBasis = StabilizationQuaternionBasis::raw;
  o.targetMode = mode;
  o.maxCorrectionDeg = 360.0;
  o.droneAutoBasis = false;
  return o;
}

// A camera wobbling about all three axes around a fixed heading.
std::vector<Q> shakyOrientations(int count) {
  std::vector<Q> out;
  for (int i = 0; i < count; ++i) {
    // Time in seconds at 30 frames per second. Each axis uses its own frequency and phase, so the
    // combined orientation moves on all three axes at once.
    const double t = i / 30.0;
    const Q yaw = axisAngleDeg(0, 1, 0, 4.0 * std::sin(2.1 * t));
    const Q pitch = axisAngleDeg(1, 0, 0, 3.0 * std::sin(3.3 * t + 0.4));
    const Q roll = axisAngleDeg(0, 0, 1, 2.5 * std::sin(5.1 * t + 1.0));
    // The order is yaw, then pitch, then roll, composed by left-to-right multiplication.
    out.push_back(yaw.multiplied(pitch).multiplied(roll));
  }
  return out;
}

// The three reports fail at different points: no track, a track with no packets, and packets
// holding only a gravity vector or an empty window. Each one must raise the same error kind with
// the same message.
TEST(StabilizationTimelineBuilder, NothingToStabilizeThrowsTheOneError) {
  DJIFrameIMUPacket gravityOnly;
  gravityOnly.gravityCandidate = Vector3Candidate{0.f, -1.f, 0.f};
  DJIFrameIMUPacket emptyWindow = windowPacket(0, {});
  struct Case {
    const char* what;
    IMUExtractionReport report;
  } cases[] = {
      {"no tracks", reportOf(std::vector<IMUTrackExtraction>{})},
      {"no packets", reportOf({trackOf({})})},
      {"neither quaternion nor window", reportOf({trackOf({gravityOnly, emptyWindow})})},
  };
  for (const auto& c : cases) {
    try {
      B().build(c.report, 30.f, rawOptions(StabilizationTargetMode::smooth));
      // This line is reached only if build returned instead of throwing.
      ADD_FAILURE() << c.what;
    } catch (const StabilizationTimelineBuilderError& e) {
      EXPECT_EQ(e.kind(), StabilizationTimelineBuilderError::Kind::noFusedQuaternionSamples);
      EXPECT_STREQ(e.what(), "No fused quaternion samples were decoded from DJI metadata");
    }
  }
}

// Tracks 0 and 1 each hold one fused packet. Track 2 has two window packets but no fused
// quaternion, so they do not count. On the tie the first track wins, at yaw 10.
TEST(StabilizationTimelineBuilder, PicksTheTrackWithMostFusedQuaternionsFirstOnATie) {
  const Q a = axisAngleDeg(0, 1, 0, 10), b = axisAngleDeg(0, 1, 0, 20), c = axisAngleDeg(0, 1, 0, 30);
  const auto report = reportOf({trackOf({fusedPacket(0, a)}, 0), trackOf({fusedPacket(0, b)}, 1),
                                trackOf({windowPacket(0, {c}), windowPacket(1, {c})}, 2)});
  const auto t = B().build(report, 30.f, rawOptions(StabilizationTargetMode::smooth));
  ASSERT_EQ(t.samples.size(), 1u);
  EXPECT_NEAR(t.samples[0].currentYawDeg, 10.0, 1e-5);
  // Here the second track has two fused packets, so it wins at yaw 20 even though it comes later.
  const auto later = reportOf({trackOf({fusedPacket(0, a)}), trackOf({fusedPacket(0, b), fusedPacket(1, b)})});
  EXPECT_NEAR(B().build(later, 30.f, rawOptions(StabilizationTargetMode::smooth)).samples[0].currentYawDeg, 20.0, 1e-5);
}

// Packets arrive for frames 2, 0, 1, 1. The output is sorted by frame, and the two frame-1 packets
// keep their input order (yaw 1 before yaw 5), which shows the sort is stable.
TEST(StabilizationTimelineBuilder, SortsPacketsStablyAndMapsTheBasis) {
  const auto report = reportOf({trackOf({fusedPacket(2, axisAngleDeg(0, 1, 0, 2)), fusedPacket(0, axisAngleDeg(0, 1, 0, 0)),
                                         fusedPacket(1, axisAngleDeg(0, 1, 0, 1)), fusedPacket(1, axisAngleDeg(0, 1, 0, 5))})});
  const auto t = B().build(report, 30.f, rawOptions(StabilizationTargetMode::smooth));
  ASSERT_EQ(t.samples.size(), 4u);
  const double yaws[] = {0, 1, 5, 2};
  const std::int64_t frames[] = {0, 1, 1, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.samples[i].frameIndex, frames[i]);
    EXPECT_NEAR(t.samples[i].currentYawDeg, yaws[i], 1e-5);
  }
  // djiNegYUpXLeft maps (w, x, y, z) to (w, -y, z, -x), and so the gravity.
  auto options = rawOptions(StabilizationTargetMode::smooth);
  options.quaternionBasis = StabilizationQuaternionBasis::djiNegYUpXLeft;
  const Q telemetry = Q{0.9, 0.1, 0.2, 0.3}.normalized();
  // Gravity (0.25, -0.5, 1.0) goes through the same (x, y, z) to (-y, z, -x) mapping and becomes
  // (0.5, 1.0, -0.25). Only signs and places change, so exact equality holds.
  const auto mapped = B().build(reportOf({telemetry}, V{0.25, -0.5, 1.0}), 30.f, options);
  const Q expected = Q{telemetry.w, -telemetry.y, telemetry.z, -telemetry.x}.normalized();
  EXPECT_NEAR(mapped.samples[0].currentOrientation.x, expected.x, 1e-7);
  EXPECT_NEAR(mapped.samples[0].currentOrientation.y, expected.y, 1e-7);
  EXPECT_EQ(mapped.samples[0].gravityX, 0.5);
  EXPECT_EQ(mapped.samples[0].gravityY, 1.0);
  EXPECT_EQ(mapped.samples[0].gravityZ, -0.25);
  EXPECT_EQ(mapped.quaternionBasis, StabilizationQuaternionBasis::djiNegYUpXLeft);
}

// The report has only window packets, so it counts as drone material. The middle entry is at index
// size/2: 4 entries give index 2 (30 degrees), 3 entries give index 1 (20 degrees). droneAutoBasis
// swaps the quaternion basis for droneBasis.
TEST(StabilizationTimelineBuilder, DroneFootageUsesTheWindowMiddleAndTheDroneBasis) {
  const Q q0 = axisAngleDeg(0, 1, 0, 10), q1 = axisAngleDeg(0, 1, 0, 20), q2 = axisAngleDeg(0, 1, 0, 30),
          q3 = axisAngleDeg(0, 1, 0, 40);
  const auto drone = reportOf({trackOf({windowPacket(0, {q0, q1, q2, q3}), windowPacket(1, {q0, q1, q2})})});
  auto options = rawOptions(StabilizationTargetMode::smooth);
  options.droneAutoBasis = true;
  options.droneBasis = StabilizationQuaternionBasis::raw;
  options.quaternionBasis = StabilizationQuaternionBasis::djiNegYUpXLeft;
  const auto t = B().build(drone, 30.f, options);
  EXPECT_EQ(t.isDroneMaterial, true);
  EXPECT_EQ(t.quaternionBasis, StabilizationQuaternionBasis::raw);
  EXPECT_NEAR(t.samples[0].currentYawDeg, 30.0, 1e-5);  // index 2 of 4
  EXPECT_NEAR(t.samples[1].currentYawDeg, 20.0, 1e-5);  // index 1 of 3

  // Without the automatic basis nothing changes but the flag.
  options.droneAutoBasis = false;
  // The flag is still set, but the configured djiNegYUpXLeft basis stays.
  const auto kept = B().build(drone, 30.f, options);
  EXPECT_EQ(kept.isDroneMaterial, true);
  EXPECT_EQ(kept.quaternionBasis, StabilizationQuaternionBasis::djiNegYUpXLeft);

  // One fused quaternion anywhere: not drone footage, windows still fill the gaps.
  const auto mixed = reportOf({trackOf({windowPacket(0, {q0, q1, q2, q3}), fusedPacket(1, q0)})});
  options.droneAutoBasis = true;
  // A single fused packet clears the drone flag and the basis swap, yet frame 0 still gets a
  // sample from its window, giving 2 samples.
  const auto m = B().build(mixed, 30.f, options);
  EXPECT_EQ(m.isDroneMaterial, false);
  EXPECT_EQ(m.quaternionBasis, StabilizationQuaternionBasis::djiNegYUpXLeft);
  EXPECT_EQ(m.samples.size(), 2u);
}

// Twenty frames all pitched 20 degrees, with the middle sample inspected.
TEST(StabilizationTimelineBuilder, DroneLevelModeTurnsPitchFollowOn) {
  // A drone pitched down 20 degrees and holding it, strict quaternion level mode.
  std::vector<DJIFrameIMUPacket> packets;
  for (int i = 0; i < 20; ++i) packets.push_back(windowPacket(i, {axisAngleDeg(1, 0, 0, 20)}));
  const auto report = reportOf({trackOf(packets)});
  auto options = rawOptions(StabilizationTargetMode::level);
  options.strictHorizonLock = true;
  options.droneAutoBasis = true;
  options.droneBasis = StabilizationQuaternionBasis::raw;
  struct Case {
    double givenThreshold;
    bool followEnabled;
    double expectedPitchDeg;
  } cases[] = {{0.0, false, 12.0}, {5.0, false, 15.0}, {0.0, true, 20.0}};
  for (const auto& c : cases) {
    options.pitchFollowThresholdDeg = c.givenThreshold;
    options.pitchFollowEnabled = c.followEnabled;
    const auto t = B().build(report, 30.f, options);
    const V rv = t.samples[10].targetOrientation.renderTiltSwing().rotationVector();
    // The x part of the tilt-swing rotation vector is in radians and is turned into degrees for
    // the comparison.
    EXPECT_NEAR(rv.x * 180.0 / test::kPi, c.expectedPitchDeg, 1e-4) << c.givenThreshold;
  }
  // In smooth mode only the basis changes: the target keeps the full pitch of the camera.
  options.targetMode = StabilizationTargetMode::smooth;
  options.pitchFollowEnabled = false;
  const auto smooth = B().build(report, 30.f, options);
  EXPECT_NEAR(smooth.samples[10].targetOrientation.angleDeg(), 20.0, 1e-4);
}

// Zero, negative, NaN, infinite and also 0.5 frames per second are all stored as 1. Each sample's
// time therefore equals its frame index.
TEST(StabilizationTimelineBuilder, UnusableFrameRatesCountAsOne) {
  const auto report = reportOf(shakyOrientations(5));
  for (float fr : {0.f, -25.f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f}) {
    const auto t = B().build(report, fr, rawOptions(StabilizationTargetMode::smooth));
    EXPECT_EQ(t.frameRate, 1.f) << fr;
    for (const auto& s : t.samples) EXPECT_EQ(s.timeSeconds, static_cast<double>(s.frameIndex));
  }
  const auto t = B().build(report, 29.97f, rawOptions(StabilizationTargetMode::smooth));
  EXPECT_EQ(t.frameRate, 29.97f);
  // The time is computed from the float 29.97 widened to double, not from the decimal 29.97.
  EXPECT_EQ(t.samples[3].timeSeconds, 3.0 / static_cast<double>(29.97f));
}

// framesFromSeconds(seconds, frameRate, factor, minimum, maximum) rounds seconds*frameRate*factor
// away from zero and then clamps it into [minimum, maximum].
TEST(StabilizationTimelineBuilder, WindowsInSecondsBecomeClampedFrameCounts) {
  struct Case {
    double seconds, fr, factor;
    std::int64_t minimum, maximum, expected;
  } cases[] = {
      {0.5, 30, 0.5, 1, 1000, 8},     // 7.5 rounds away from zero
      {0.1, 5, 0.5, 1, 1000, 1},      // 0.25 -> 0, raised to 1
      {-1.0, 5, 0.5, 1, 1000, 1},     // -2.5 -> -3, raised to 1
      {0.35, 30, 1.0, 1, 1000, 11},   // hold 10.5 -> 11
      {kNaN, 30, 0.5, 1, 1000, 1},
      {kInf, 30, 0.5, 1, 1000, 1000},
      {-kInf, 30, 0.5, 0, 1000, 0},
      {1e300, 30, 0.5, 1, 90000, 90000},
      {1e300, kInf, 0.5, 1, 7, 7},
      {2.0, 50, 0.5, 0, 1000, 50},
  };
  // Non-finite or huge products clamp with no integer overflow. NaN gives the minimum, +inf and
  // 1e300*30*0.5 give the maximum, and -inf gives the minimum. An infinite frame rate makes
  // 1e300*inf = inf, which clamps to 7. Finally 2*50*0.5 gives exactly 50.
  for (const auto& c : cases)
    EXPECT_EQ(B::framesFromSeconds(c.seconds, c.fr, c.factor, c.minimum, c.maximum), c.expected) << c.seconds;
}

// All four window lengths get the same bad value. Build must still return 40 samples with finite
// angles in both modes, with gravity assist and pitch following switched on.
TEST(StabilizationTimelineBuilder, HugeOrNonFiniteWindowSettingsNeverFailAndActAsClampedWindows) {
  const auto report = reportOf(shakyOrientations(40), V{0.05, -1.0, 0.02});
  const double wholeClip = 1e6;  // far longer than the clip
  for (auto mode : {StabilizationTargetMode::smooth, StabilizationTargetMode::level}) {
    auto base = rawOptions(mode);
    base.strictHorizonLock = mode == StabilizationTargetMode::level;
    base.gravityAssistStrength = 0.5;
    base.pitchFollowEnabled = true;
    base.pitchFollowThresholdDeg = 1.0;
    for (double bad : {kInf, 1e300, 1e18, -kInf, kNaN}) {
      SCOPED_TRACE(bad);
      auto o = base;
      o.smoothingWindowSeconds = bad;
      o.yawHoldSeconds = bad;
      o.gravitySmoothingSeconds = bad;
      o.gravityAssistSmoothingSeconds = bad;
      const auto t = B().build(report, 30.f, o);
      ASSERT_EQ(t.samples.size(), 40u);
      // Every rotation stays finite.
      for (const auto& s : t.samples) EXPECT_TRUE(std::isfinite(s.correctionAngleDeg) && std::isfinite(s.targetYawDeg));
      // Only inf, 1e300 and 1e18 pass this check, since NaN and -inf are not greater than zero.
      // Their samples must equal exactly those of a 1e6 second window, which already covers the
      // 40-frame clip.
      if (bad > 0) {
        // The same as a window covering the whole clip.
        auto finite = base;
        finite.smoothingWindowSeconds = wholeClip;
        finite.yawHoldSeconds = wholeClip;
        finite.gravitySmoothingSeconds = wholeClip;
        finite.gravityAssistSmoothingSeconds = wholeClip;
        const auto reference = B().build(report, 30.f, finite);
        EXPECT_EQ(t.samples, reference.samples);
      }
    }
  }
  // The gravity reference path, too.
  auto g = rawOptions(StabilizationTargetMode::level);
  g.levelReference = StabilizationLevelReference::gravity;
  g.strictHorizonLock = true;
  g.gravitySmoothingSeconds = kInf;
  g.gravityLevelStrength = kNaN;
  const auto t = B().build(report, 30.f, g);
  for (const auto& s : t.samples) EXPECT_TRUE(std::isfinite(s.correctionAngleDeg));
}

// The tilt mix is clamped to [0, 1] and NaN becomes 0.5. An absent pitch or roll mix records the
// repaired tilt value. A given one is clamped on its own, with -1 becoming 0 and infinity becoming
// 0.5 rather than taking the tilt value.
TEST(StabilizationTimelineBuilder, MixesAreRecordedClamped) {
  const auto report = reportOf(shakyOrientations(3));
  struct Case {
    double tilt;
    std::optional<double> pitch, roll;
    double tiltRec, pitchRec, rollRec;
  } cases[] = {
      {1.7, std::nullopt, std::nullopt, 1, 1, 1},
      {kNaN, std::nullopt, std::nullopt, 0.5, 0.5, 0.5},
      {0.25, -1.0, kInf, 0.25, 0, 0.5},
      {-3, 0.75, std::nullopt, 0, 0.75, 0},
  };
  for (const auto& c : cases) {
    auto o = rawOptions(StabilizationTargetMode::smooth);
    o.tiltCorrectionMix = c.tilt;
    o.pitchCorrectionMix = c.pitch;
    o.rollCorrectionMix = c.roll;
    const auto t = B().build(report, 30.f, o);
    EXPECT_EQ(t.tiltCorrectionMix, c.tiltRec);
    EXPECT_EQ(t.pitchCorrectionMix, c.pitchRec);
    EXPECT_EQ(t.rollCorrectionMix, c.rollRec);
  }
}

// Every setting passed in is echoed on the timeline. The note check covers only its length and its
// fixed opening text.
TEST(StabilizationTimelineBuilder, RecordsTheSettingsAndNote) {
  auto o = rawOptions(StabilizationTargetMode::locked);
  o.smoothingWindowSeconds = 1.25;
  o.maxCorrectionDeg = 33;
  o.levelReference = StabilizationLevelReference::gravity;
  o.tiltOrder = StabilizationTiltOrder::yawTilt;
  o.stabilizationYawAnchorDeg = kNaN;  // repaired to 0
  const auto t = B().build(reportOf(shakyOrientations(3)), 50.f, o);
  EXPECT_EQ(t.smoothingWindowSeconds, 1.25);
  EXPECT_EQ(t.maxCorrectionDeg, 33);
  EXPECT_EQ(t.targetMode, StabilizationTargetMode::locked);
  EXPECT_EQ(t.levelReference, StabilizationLevelReference::gravity);
  EXPECT_EQ(t.tiltOrder, StabilizationTiltOrder::yawTilt);
  EXPECT_EQ(t.stabilizationYawAnchorDeg, 0.0);
  EXPECT_EQ(t.isDroneMaterial, false);
  EXPECT_EQ(t.note.size(), 1224u);
  EXPECT_EQ(t.note.rfind("MVP timeline uses per-frame", 0), 0u);
  // A built timeline can be written and read back.
  EXPECT_EQ(StabilizationTimeline::fromJson(parseJson(dumpPretty(t.toJson()))), t);
}

// Correction paths seen through whole builds.

TEST(StabilizationTimelineBuilder, LockedWithoutMixOrLimitBringsEveryFrameToOneTarget) {
  // Locked mode with tilt mix 0 and a 360 degree limit: every sample shares the first sample's
  // target, and current times correction lands within 0.01 degrees of it.
  const auto orientations = shakyOrientations(90);
  auto o = rawOptions(StabilizationTargetMode::locked);
  o.tiltCorrectionMix = 0.0;
  const auto t = B().build(reportOf(orientations), 30.f, o);
  const Q target = t.samples[0].targetOrientation;
  for (const auto& s : t.samples) {
    EXPECT_EQ(s.targetOrientation, target);
    EXPECT_LT(s.currentOrientation.multiplied(s.correction).angularDistanceDeg(target), 0.01) << s.frameIndex;
  }
}

// A zero limit gives the identity correction in every mode, with strict horizon lock both off and
// on.
TEST(StabilizationTimelineBuilder, ZeroLimitLeavesOnlyTrimsAndAnchor) {
  const auto report = reportOf(shakyOrientations(20), V{0.1, -1, 0});
  for (auto mode : {StabilizationTargetMode::smooth, StabilizationTargetMode::locked, StabilizationTargetMode::level}) {
    for (bool strict : {false, true}) {
      auto o = rawOptions(mode);
      o.strictHorizonLock = strict;
      o.maxCorrectionDeg = 0.0;
      for (const auto& s : B().build(report, 30.f, o).samples) {
        EXPECT_EQ(s.correction, Q::identity());
        EXPECT_EQ(s.correctionAngleDeg, 0.0);
      }
      // A 2 degree roll trim survives the zero limit. As a rotation about z its half angle is 1
      // degree, so |z| = sin(1 degree).
      o.horizonRollTrimDeg = 2.0;
      for (const auto& s : B().build(report, 30.f, o).samples) {
        EXPECT_NEAR(s.correctionAngleDeg, 2.0, 1e-9);
        EXPECT_NEAR(std::fabs(s.correction.z), std::sin(1.0 * test::kPi / 180.0), 1e-12);
      }
    }
  }
}

// All five frames are yawed 30 degrees. yawHoldSeconds of 100 keeps the first heading held across
// the whole clip.
TEST(StabilizationTimelineBuilder, YawAnchorConjugatesOnTheDefaultPathAndMultipliesOnStrictPaths) {
  const auto report = reportOf(std::vector<Q>(5, axisAngleDeg(0, 1, 0, 30)));
  auto o = rawOptions(StabilizationTargetMode::level);
  o.stabilizationYawAnchorDeg = 90.0;
  o.yawHoldSeconds = 100.0;
  // Level target follows yaw from the first heading, so the raw correction is the identity.
  const auto defaultPath = B().build(report, 30.f, o);
  // On the default path the level target follows the camera's yaw, so the correction is the
  // identity even with a 90 degree anchor.
  EXPECT_NEAR(defaultPath.samples[2].correctionAngleDeg, 0.0, 1e-6);
  o.strictHorizonLock = true;
  const auto strict = B().build(report, 30.f, o);
  // On the strict path the anchor goes into the correction: a 90 degree correction whose twist yaw
  // is pi/2.
  EXPECT_NEAR(strict.samples[2].correctionAngleDeg, 90.0, 1e-6);
  EXPECT_NEAR(strict.samples[2].correction.renderTwistYawRadians(), test::kPi / 2, 1e-9);
}

TEST(StabilizationTimelineBuilder, StrictGravityPathUsesTheGravityTiltAndFallsBackWithoutIt) {
  // The camera is level by its quaternion but gravity says it is pitched by 90 degrees.
  std::vector<DJIFrameIMUPacket> packets;
  // Frames 0 to 2 carry gravity (0, 0, -1) with an identity quaternion. Frames 3 to 5 carry no
  // gravity.
  for (int i = 0; i < 6; ++i)
    packets.push_back(fusedPacket(i, Q::identity(), i < 3 ? std::optional<V>(V{0, 0, -1}) : std::nullopt));
  auto o = rawOptions(StabilizationTargetMode::level);
  o.levelReference = StabilizationLevelReference::gravity;
  o.strictHorizonLock = true;
  // Zero gravity smoothing stops gravity from frames 0 to 2 from carrying into later frames.
  o.gravitySmoothingSeconds = 0.0;
  const auto t = B().build(reportOf({trackOf(packets)}), 30.f, o);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.samples[i].correctionAngleDeg, 90.0, 1e-6);
  // Without gravity the strict path falls back to the quaternion, which is level, so the
  // correction is 0. Such samples store no gravity fields.
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(t.samples[i].correctionAngleDeg, 0.0, 1e-6);
  EXPECT_FALSE(t.samples[4].gravityX.has_value());
}

}  // namespace
}  // namespace qm
