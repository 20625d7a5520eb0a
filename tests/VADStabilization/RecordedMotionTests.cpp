// Timelines built from telemetry of known camera motion: a camera shaking about all three
// axes around a fixed heading, a slow pan, and drone footage that carries only quaternion
// windows. The telemetry is written in the camera's own axes (the inverse of the basis
// mapping) into a clip file and read back by the telemetry extractor, so the whole road from
// the camera's numbers to the corrections is exercised; each mode is checked for the property
// it promises rather than for single values.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "OSVIMU/IMUExtractor.hpp"
#include "VADStabilization/StabilizationQualityAnalyzer.hpp"
#include "VADStabilization/StabilizationTimelineBuilder.hpp"
#include "VADStabilization/TimelineBuilderFixtures.hpp"
#include "testkit/TelemetryClipWriter.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using Q = StabilizationQuaternion;
using V = StabilizationQuaternion::Vector3;
using test::axisAngleDeg;

constexpr float kFrameRate = 30.0f;

double degrees(double radians) { return radians * 180.0 / kPi; }

// Render axes to the camera's metadata axes: the inverse of the basis mapping.
V toTelemetryAxes(const V& render, StabilizationQuaternionBasis basis) {
  const StabilizationBasisPermutation p = basisPermutation(basis);
  const double r[3] = {render.x, render.y, render.z};
  double t[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) t[p.source[k]] = p.sign[k] * r[k];
  return {t[0], t[1], t[2]};
}

std::array<float, 4> telemetryQuaternion(const Q& render, StabilizationQuaternionBasis basis) {
  const V v = toTelemetryAxes({render.x, render.y, render.z}, basis);
  return {static_cast<float>(render.w), static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Frame-centre orientation (render axes) at a frame position; fractions give the sub-frame
// orientations of a quaternion window.
using Motion = std::function<Q(double frame)>;

// The clip the camera would record for the motion: per frame a fused quaternion (or, for
// drone footage, only a quaternion window of five sub-frame orientations whose middle one is
// the frame centre) and the gravity a resting accelerometer sees, all in the camera's axes.
testkit::TelemetryClipContent record(const Motion& motion, int frames, StabilizationQuaternionBasis basis,
                                  bool droneWindows) {
  testkit::TelemetryClipContent clip;
  clip.timescale = 3000;
  clip.frameDuration = 100;  // 30 frames per second
  clip.audio.reset();
  for (int i = 0; i < frames; ++i) {
    const Q c = motion(i);
    if (droneWindows) {
      testkit::TelemetryWindow window;
      for (int k = -2; k <= 2; ++k) window.quaternions.push_back(telemetryQuaternion(motion(i + 0.2 * k), basis));
      clip.windows.push_back(window);
    } else {
      clip.fusedQuaternions.push_back(telemetryQuaternion(c, basis));
    }
    const V g = toTelemetryAxes(c.inverse().rotatedVector(0.0, -1.0, 0.0), basis);
    clip.gravityVectors.push_back({static_cast<float>(g.x), static_cast<float>(g.y), static_cast<float>(g.z)});
  }
  return clip;
}

// The clip written to a file and its telemetry read back by the extractor.
IMUExtractionReport extractRecording(const testkit::TelemetryClipContent& clip) {
  const testkit::TemporaryDirectory dir;
  const auto path = dir.file("clip.vad");
  testkit::writeTelemetryClip(path, clip);
  return IMUExtractor().extract(path);
}

// A hand-held camera shaking about all three axes around a fixed heading of 35 degrees.
Q shakingCamera(double frame) {
  const double t = frame / kFrameRate;
  return axisAngleDeg(0, 1, 0, 35.0 + 4.0 * std::sin(7.3 * t))
      .multiplied(axisAngleDeg(1, 0, 0, 3.0 * std::sin(9.1 * t + 0.4)))
      .multiplied(axisAngleDeg(0, 0, 1, 2.5 * std::sin(11.7 * t + 1.0)));
}

// Still for one second, a pan of 4 degrees per second for six seconds, then still again, with
// a little shake.
double panHeadingDeg(double frame) {
  const double t = frame / kFrameRate;
  return 4.0 * std::clamp(t - 1.0, 0.0, 6.0);
}
Q slowPan(double frame) {
  const double t = frame / kFrameRate;
  return axisAngleDeg(0, 1, 0, panHeadingDeg(frame))
      .multiplied(axisAngleDeg(1, 0, 0, 1.5 * std::sin(4.3 * t)))
      .multiplied(axisAngleDeg(0, 0, 1, 1.0 * std::sin(6.1 * t + 0.3)));
}

// A drone camera pitched down 20 degrees, swaying a little in heading and roll.
Q droneCamera(double frame) {
  const double t = frame / kFrameRate;
  return axisAngleDeg(0, 1, 0, 1.5 * std::sin(1.3 * t))
      .multiplied(axisAngleDeg(1, 0, 0, 20.0))
      .multiplied(axisAngleDeg(0, 0, 1, 3.0 * std::sin(2.7 * t)));
}

StabilizationTimelineOptions cameraOptions(StabilizationTargetMode mode) {
  StabilizationTimelineOptions o;
  o.quaternionBasis = StabilizationQuaternionBasis::djiNegYUpXLeft;
  o.targetMode = mode;
  o.maxCorrectionDeg = 60.0;  // never reached by these motions
  return o;
}

StabilizationTimeline build(const IMUExtractionReport& report, const StabilizationTimelineOptions& options) {
  return StabilizationTimelineBuilder().build(report, kFrameRate, options);
}

TEST(RecordedMotion, ShakingCameraEveryFrameReachesItsTarget) {
  const IMUExtractionReport telemetry =
      extractRecording(record(shakingCamera, 90, StabilizationQuaternionBasis::djiNegYUpXLeft, false));
  for (auto mode : {StabilizationTargetMode::locked, StabilizationTargetMode::smooth}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto o = cameraOptions(mode);
    o.smoothingWindowSeconds = 1.0;
    o.tiltCorrectionMix = 0.0;  // the correction is C^-1 (x) T
    const StabilizationTimeline t = build(telemetry, o);
    ASSERT_EQ(t.samples.size(), 90u);
    for (const auto& s : t.samples) {
      // The telemetry was recorded in camera axes; the builder brings it back exactly.
      EXPECT_LT(s.currentOrientation.angularDistanceDeg(shakingCamera(static_cast<double>(s.frameIndex))), 1e-3);
      EXPECT_LT(s.currentOrientation.multiplied(s.correction).angularDistanceDeg(s.targetOrientation), 0.01)
          << s.frameIndex;
      if (mode == StabilizationTargetMode::locked) {
        EXPECT_EQ(s.targetOrientation, t.samples[0].targetOrientation);
      }
    }
    const StabilizationQualityReport q = StabilizationQualityAnalyzer().analyze(t);
    if (mode == StabilizationTargetMode::locked) {
      EXPECT_LT(q.stabilizedAngularVelocityDegPerSec.max, 1e-4);
      EXPECT_GT(q.rmsAngularVelocityReductionPercent, 99.99);
    } else {
      // A one-second moving average removes most of a shake of 1.2 to 1.9 Hz.
      EXPECT_GT(q.rmsAngularVelocityReductionPercent, 60.0);
    }
  }
}

TEST(RecordedMotion, ShakingCameraStrictLevelHoldsTheHorizonAndTheHeading) {
  const IMUExtractionReport telemetry =
      extractRecording(record(shakingCamera, 90, StabilizationQuaternionBasis::djiNegYUpXLeft, false));
  auto o = cameraOptions(StabilizationTargetMode::level);
  o.strictHorizonLock = true;
  const StabilizationTimeline t = build(telemetry, o);
  for (const auto& s : t.samples) {
    EXPECT_FALSE(s.yawFollowCommitted);  // the 4 degree yaw shake never reaches the commit threshold
    EXPECT_LT(std::fabs(s.targetYawDeg - 35.0), 4.0);
    // The stabilized view looks along the target heading.
    const Q seen = s.currentOrientation.multiplied(s.correction);
    EXPECT_NEAR(degrees(seen.renderYawRadians()), s.targetYawDeg, 0.01);
  }
  const StabilizationQualityReport q = StabilizationQualityAnalyzer().analyze(t);
  EXPECT_GT(q.rawHorizonTiltDeg.max, 3.0);
  EXPECT_LT(q.stabilizedHorizonTiltDeg.max, 0.01);
  EXPECT_EQ(q.rawGravityTiltDeg.count, 90);
  EXPECT_GT(q.rawGravityTiltDeg.max, 3.0);
  EXPECT_LT(q.stabilizedGravityTiltDeg.max, 0.01);
  EXPECT_EQ(q.yawFollowCommitCount, 0);
}

TEST(RecordedMotion, LevelModeFollowsASlowPanOnlyAfterTheCommitThresholdAndHold) {
  constexpr int kFrames = 360;  // 12 s
  const IMUExtractionReport telemetry =
      extractRecording(record(slowPan, kFrames, StabilizationQuaternionBasis::djiNegYUpXLeft, false));
  auto o = cameraOptions(StabilizationTargetMode::level);  // deadband 3, commit 10, hold 0.35 s, 6 deg/s
  o.strictHorizonLock = true;
  const StabilizationTimeline t = build(telemetry, o);
  ASSERT_EQ(t.samples.size(), static_cast<std::size_t>(kFrames));
  const int holdFrames = 11;  // 0.35 s at 30 fps, 10.5 rounded away from zero

  std::vector<int> commits;
  for (int i = 0; i < kFrames; ++i)
    if (t.samples[i].yawFollowCommitted) commits.push_back(i);
  ASSERT_FALSE(commits.empty());
  const int first = commits.front();

  // Until the first commit the target holds the starting heading (drifting at most inside the
  // deadband), although the camera has been turning for a while.
  for (int i = 0; i < first; ++i) EXPECT_LT(std::fabs(t.samples[i].targetYawDeg), 3.0) << i;
  EXPECT_GE(std::fabs(degrees(t.samples[first].currentOrientation.renderTwistYawRadians())), 10.0);

  for (int c : commits) {
    // Every commit needs a full hold window of steady heading that lies past the threshold.
    ASSERT_GE(c, holdFrames - 1);
    double lo = 1e9, hi = -1e9, sum = 0;
    for (int k = c - holdFrames + 1; k <= c; ++k) {
      const double h = degrees(t.samples[k].currentOrientation.renderTwistYawRadians());
      lo = std::min(lo, h);
      hi = std::max(hi, h);
      sum += h;
    }
    EXPECT_LE(hi - lo, 2.0) << c;
    EXPECT_GE(sum / holdFrames, 10.0) << c;
  }
  // Commits are single frames, each a step of the target past the threshold.
  for (std::size_t k = 1; k < commits.size(); ++k) EXPECT_GT(commits[k], commits[k - 1] + 1);

  for (int i = 1; i < kFrames; ++i) {
    // The view turns at most 6 degrees per second.
    EXPECT_LE(std::fabs(t.samples[i].targetYawDeg - t.samples[i - 1].targetYawDeg), 6.0 / 30.0 + 1e-9) << i;
    // The stabilized view looks along the target heading with a level horizon.
    const Q seen = t.samples[i].currentOrientation.multiplied(t.samples[i].correction);
    EXPECT_LT(seen.angularDistanceDeg(t.samples[i].targetOrientation), 0.01) << i;
  }
  // The view followed the pan and ends within the commit threshold of the final heading.
  EXPECT_GT(t.samples.back().targetYawDeg, 10.0);
  EXPECT_LT(std::fabs(t.samples.back().targetYawDeg - 24.0), 10.0);

  // A hold that asks for a steadier heading than the pan gives (4 deg/s spreads 1.3 degrees
  // over the hold window) lets the view turn only once the camera has stopped at frame 210
  // (the window may still hold the pan's last three steps, 0.4 degrees), and then all the
  // way to the new heading.
  o.yawHoldStabilityDeg = 0.5;
  const StabilizationTimeline steady = build(telemetry, o);
  int firstCommit = -1;
  for (int i = 0; i < kFrames && firstCommit < 0; ++i)
    if (steady.samples[i].yawFollowCommitted) firstCommit = i;
  EXPECT_GT(firstCommit, 210);
  EXPECT_LE(firstCommit, 210 + holdFrames - 1);
  EXPECT_NEAR(steady.samples.back().targetYawDeg, 24.0, 0.1);
}

TEST(RecordedMotion, DroneFootageUsesTheWindowMiddleAndTheDroneBasis) {
  constexpr int kFrames = 60;
  const auto droneBasis = StabilizationQuaternionBasis::djiYUpXRight;
  const IMUExtractionReport telemetry =
      extractRecording(record(droneCamera, kFrames, droneBasis, true));
  for (auto mode : {StabilizationTargetMode::locked, StabilizationTargetMode::level}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto o = cameraOptions(mode);  // camera basis given; the drone basis replaces it
    o.droneBasis = droneBasis;
    o.strictHorizonLock = true;
    o.tiltCorrectionMix = 0.0;
    const StabilizationTimeline t = build(telemetry, o);
    EXPECT_EQ(t.isDroneMaterial, true);
    EXPECT_EQ(t.quaternionBasis, droneBasis);
    ASSERT_EQ(t.samples.size(), static_cast<std::size_t>(kFrames));
    for (const auto& s : t.samples) {
      // The frame's orientation is the window's middle quaternion, not its first or last one.
      const double frame = static_cast<double>(s.frameIndex);
      EXPECT_LT(s.currentOrientation.angularDistanceDeg(droneCamera(frame)), 1e-3);
      EXPECT_GT(s.currentOrientation.angularDistanceDeg(droneCamera(frame - 0.4)), 0.01);
      EXPECT_LT(s.currentOrientation.multiplied(s.correction).angularDistanceDeg(s.targetOrientation), 0.01);
      if (mode == StabilizationTargetMode::level) {
        // Pitch follow is switched on with its 8 degree threshold: past its yaw, the level
        // target keeps the camera's pitch beyond the threshold and none of its roll.
        const Q yaw = Q::renderYaw(s.targetYawDeg * kPi / 180.0);
        const V follow = yaw.inverse().multiplied(s.targetOrientation).rotationVector();
        EXPECT_NEAR(std::fabs(degrees(follow.x)), 12.0, 0.1) << s.frameIndex;
        EXPECT_NEAR(follow.z, 0.0, 1e-9);
      }
    }
  }
  // Without the automatic basis the clip is still recognised, but the camera basis stays.
  auto o = cameraOptions(StabilizationTargetMode::smooth);
  o.droneAutoBasis = false;
  const StabilizationTimeline kept = build(telemetry, o);
  EXPECT_EQ(kept.isDroneMaterial, true);
  EXPECT_EQ(kept.quaternionBasis, StabilizationQuaternionBasis::djiNegYUpXLeft);
}

// The camera recorded no telemetry for frames 30 to 59: the timeline ends before the gap, just
// as if the recording had stopped there, and names the gap; no sample recorded after it stands
// for an earlier frame. Whole telemetry gives the timeline it gave without sample times.
TEST(RecordedMotion, ATelemetryGapEndsTheTimelineAsIfTheRecordingStoppedThere) {
  const auto basis = StabilizationQuaternionBasis::djiNegYUpXLeft;
  testkit::TelemetryClipContent gapped = record(shakingCamera, 90, basis, false);
  for (std::size_t f = 30; f < 60; ++f) gapped.framesWithoutTelemetry.push_back(f);
  const IMUExtractionReport withGap = extractRecording(gapped);
  const IMUExtractionReport stopped = extractRecording(record(shakingCamera, 30, basis, false));
  for (auto mode : {StabilizationTargetMode::locked, StabilizationTargetMode::smooth, StabilizationTargetMode::level}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const StabilizationTimeline t = build(withGap, cameraOptions(mode));
    ASSERT_TRUE(t.telemetryGap);
    EXPECT_NEAR(t.telemetryGap->fromSeconds, 1.0, 1e-9);
    EXPECT_NEAR(t.telemetryGap->toSeconds, 2.0, 1e-9);
    EXPECT_EQ(t.telemetryGap->description(), "the telemetry has no samples from 1.00 s to 2.00 s");
    EXPECT_TRUE(t.isPastTelemetryGap(30));
    EXPECT_FALSE(t.isPastTelemetryGap(29));
    StabilizationTimeline expected = build(stopped, cameraOptions(mode));
    expected.telemetryGap = t.telemetryGap;
    EXPECT_EQ(t, expected);
  }

  IMUExtractionReport whole = extractRecording(record(shakingCamera, 90, basis, false));
  const StabilizationTimeline timed = build(whole, cameraOptions(StabilizationTargetMode::smooth));
  for (auto& packet : whole.tracks[0].packets) packet.sampleTimeSeconds.reset();
  EXPECT_FALSE(timed.telemetryGap);
  EXPECT_EQ(timed, build(whole, cameraOptions(StabilizationTargetMode::smooth)));
}

// The camera may pack the frame messages of several frames into one telemetry sample that lasts
// as long as those frames: its messages stand for them in order. Such telemetry is whole, and it
// gives the timeline of one message per sample, frame for frame; where it has a gap, the timeline
// ends there as with one message per sample.
TEST(RecordedMotion, FrameMessagesPackedInASampleStandForItsFramesInOrder) {
  const auto basis = StabilizationQuaternionBasis::djiNegYUpXLeft;
  const auto withGap = [&](std::size_t framesPerSample) {
    testkit::TelemetryClipContent clip = record(shakingCamera, 90, basis, false);
    clip.framesPerSample = framesPerSample;
    for (std::size_t f = 30; f < 60; ++f) clip.framesWithoutTelemetry.push_back(f);
    return clip;
  };
  testkit::TelemetryClipContent single = record(shakingCamera, 90, basis, false);
  const IMUExtractionReport singleReport = extractRecording(single);
  const IMUExtractionReport singleGapReport = extractRecording(withGap(1));
  for (const std::size_t framesPerSample : {2u, 3u}) {
    testkit::TelemetryClipContent packed = single;
    packed.framesPerSample = framesPerSample;
    const IMUExtractionReport packedReport = extractRecording(packed);
    ASSERT_EQ(packedReport.tracks.at(0).sampleCount, static_cast<std::int64_t>(90 / framesPerSample));
    ASSERT_EQ(packedReport.tracks.at(0).packets.size(), 90u);
    const IMUExtractionReport packedGapReport = extractRecording(withGap(framesPerSample));
    for (auto mode : {StabilizationTargetMode::locked, StabilizationTargetMode::smooth, StabilizationTargetMode::level}) {
      SCOPED_TRACE(testing::Message() << framesPerSample << " messages per sample, mode " << static_cast<int>(mode));
      const StabilizationTimeline t = build(packedReport, cameraOptions(mode));
      EXPECT_FALSE(t.telemetryGap) << t.telemetryGap->description();
      ASSERT_EQ(t.samples.size(), 90u);
      for (std::size_t i = 0; i < t.samples.size(); ++i) {
        EXPECT_EQ(t.samples[i].frameIndex, static_cast<std::int64_t>(i));
        EXPECT_DOUBLE_EQ(t.samples[i].timeSeconds, static_cast<double>(i) / kFrameRate);
      }
      EXPECT_EQ(t, build(singleReport, cameraOptions(mode)));

      const StabilizationTimeline gapped = build(packedGapReport, cameraOptions(mode));
      ASSERT_TRUE(gapped.telemetryGap);
      EXPECT_EQ(gapped.telemetryGap->description(), "the telemetry has no samples from 1.00 s to 2.00 s");
      EXPECT_EQ(gapped, build(singleGapReport, cameraOptions(mode)));
    }
  }
}

// A frame message without an orientation leaves its frame without a sample: the timeline ends
// before it, as if the recording had stopped there, and names the telemetry sample holding it.
// A gap in the samples before that frame still comes first.
TEST(RecordedMotion, AFrameMessageWithoutOrientationEndsTheTimelineNamingItsSample) {
  const auto basis = StabilizationQuaternionBasis::djiNegYUpXLeft;
  struct Case {
    const char* what;
    std::size_t framesPerSample;
    std::size_t frameWithoutOrientation;
    std::vector<std::size_t> framesWithoutTelemetry;
    bool dropPacket;  // the message gives no packet at all, rather than one without orientation
    std::size_t framesBefore;  // the frames the timeline keeps
    const char* refusal;
  };
  const Case cases[] = {
      {"one message per sample", 1, 40, {}, false, 40,
       "Cannot stabilize the frames from 1.33 s on: the telemetry sample at 1.33 s holds no orientation"},
      {"first of two messages", 2, 40, {}, false, 40,
       "Cannot stabilize the frames from 1.33 s on: the telemetry sample at 1.33 s holds no orientation"},
      {"second of two messages", 2, 41, {}, false, 41,
       "Cannot stabilize the frames from 1.37 s on: the telemetry sample at 1.33 s holds no orientation"},
      {"middle of three, without a packet", 3, 40, {}, true, 40,
       "Cannot stabilize the frames from 1.33 s on: the telemetry sample at 1.30 s holds no orientation"},
      {"after a gap", 1, 40, {30, 31, 32, 33, 34, 35, 36, 37, 38, 39}, false, 30,
       "Cannot stabilize the frames from 1.00 s on: the telemetry has no samples from 1.00 s to 1.33 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TelemetryClipContent clip = record(shakingCamera, 90, basis, false);
    clip.framesPerSample = c.framesPerSample;
    clip.framesWithoutTelemetry = c.framesWithoutTelemetry;
    if (!c.dropPacket) clip.framesWithoutOrientation = {c.frameWithoutOrientation};
    IMUExtractionReport report = extractRecording(clip);
    if (c.dropPacket) {
      auto& packets = report.tracks.at(0).packets;
      const auto sample = static_cast<std::int64_t>(c.frameWithoutOrientation / c.framesPerSample);
      const auto message = static_cast<std::int64_t>(c.frameWithoutOrientation % c.framesPerSample);
      std::erase_if(packets, [&](const DJIFrameIMUPacket& p) {
        return p.sampleIndex == sample && p.packetIndexWithinSample == message;
      });
    }
    const IMUExtractionReport stopped =
        extractRecording(record(shakingCamera, static_cast<int>(c.framesBefore), basis, false));
    for (auto mode : {StabilizationTargetMode::smooth, StabilizationTargetMode::level}) {
      SCOPED_TRACE(static_cast<int>(mode));
      const StabilizationTimeline t = build(report, cameraOptions(mode));
      ASSERT_TRUE(t.telemetryGap);
      EXPECT_EQ(t.telemetryGap->refusal(), c.refusal);
      EXPECT_NEAR(t.telemetryGap->fromSeconds, static_cast<double>(c.framesBefore) / kFrameRate, 1e-9);
      EXPECT_TRUE(t.isPastTelemetryGap(static_cast<std::int64_t>(c.framesBefore)));
      StabilizationTimeline expected = build(stopped, cameraOptions(mode));
      expected.telemetryGap = t.telemetryGap;
      EXPECT_EQ(t, expected);
    }
  }

  // Without an orientation for the first frame nothing can be stabilized, and the error says why.
  testkit::TelemetryClipContent first = record(shakingCamera, 90, basis, false);
  first.framesPerSample = 2;
  first.framesWithoutOrientation = {0};
  try {
    build(extractRecording(first), cameraOptions(StabilizationTargetMode::smooth));
    ADD_FAILURE() << "a timeline was built";
  } catch (const StabilizationTimelineBuilderError& e) {
    EXPECT_EQ(e.kind(), StabilizationTimelineBuilderError::Kind::firstFrameWithoutOrientation);
    EXPECT_STREQ(e.what(), "Cannot stabilize the frames from 0.00 s on: the telemetry sample at 0.00 s holds no orientation");
  }
}

}  // namespace
}  // namespace qm
