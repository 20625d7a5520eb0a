// From settings to timeline options, and the preview key.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "QuillmontApp/core/SettingsTimelineMapping.hpp"

namespace qm {
namespace {

// Every value the options may take from the settings differs from its default and from the
// constants of the table.
StabSettings distinctSettings(StabilizationMode mode) {
  StabSettings s;
  s.mode = mode;
  s.strength = 3.0;
  s.maxCorrectionDeg = 10.0;
  s.yawAnchorDeg = 30.0;
  s.yawDeadbandDeg = 1.5;
  s.yawCommitThresholdDeg = 5.5;
  s.yawHoldSeconds = 0.25;
  s.yawFollowRateDegPerSec = 45.0;
  s.yawFollowAccelerationDegPerSec2 = 90.0;
  s.continuousYaw = true;
  s.pitchFollowEnabled = true;
  s.rollFollowEnabled = true;
  s.pitchFollowThresholdDeg = 12.0;
  s.rollFollowThresholdDeg = 14.0;
  s.horizonPitchTrimDeg = -2.0;
  s.horizonRollTrimDeg = 5.0;
  s.gravityAssistStrength = 0.3;
  s.gravityAssistSmoothingSeconds = 2.5;
  s.gravityAssistMaxCorrectionDeg = 7.0;
  return s;
}

StabilizationTimelineOptions expectedFollowing(double window, double maxCorrection) {
  return {.smoothingWindowSeconds = window,
          .maxCorrectionDeg = maxCorrection,
          .targetMode = StabilizationTargetMode::level,
          .quaternionBasis = StabilizationQuaternionBasis::djiNegYUpXLeft,
          .levelReference = StabilizationLevelReference::quaternion,
          .tiltOrder = StabilizationTiltOrder::tiltYaw,
          .stabilizationYawAnchorDeg = 30.0,
          .yawDeadbandDeg = 1.5,
          .yawCommitThresholdDeg = 5.5,
          .yawHoldSeconds = 0.25,
          .yawHoldStabilityDeg = 3.0,
          .yawFollowRateDegPerSec = 45.0,
          .yawFollowAccelerationDegPerSec2 = 90.0,
          .continuousYawFollow = true,
          .tiltCorrectionMix = 0.5,
          .pitchCorrectionMix = std::nullopt,
          .rollCorrectionMix = std::nullopt,
          .horizonPitchTrimDeg = -2.0,
          .horizonRollTrimDeg = 5.0,
          .gravitySmoothingSeconds = 1.0,
          .gravityLevelStrength = 1.0,
          .gravityAssistStrength = 0.3,
          .gravityAssistSmoothingSeconds = 2.5,
          .gravityAssistMaxCorrectionDeg = 7.0,
          .strictHorizonLock = true,
          .pitchFollowEnabled = true,
          .rollFollowEnabled = true,
          .pitchFollowThresholdDeg = 12.0,
          .rollFollowThresholdDeg = 14.0,
          .smoothYawFollow = true,
          .yawSmoothMinCutoffHz = 0.4,
          .yawSmoothBeta = 0.04,
          .droneAutoBasis = true,
          .droneBasis = StabilizationQuaternionBasis::djiYUpXRight};
}

const StabilizationTimelineOptions kOffOptions{.smoothingWindowSeconds = 0.5,
                                               .maxCorrectionDeg = 0.0,
                                               .targetMode = StabilizationTargetMode::smooth,
                                               .quaternionBasis = StabilizationQuaternionBasis::djiNegYUpXLeft,
                                               .levelReference = StabilizationLevelReference::quaternion,
                                               .tiltOrder = StabilizationTiltOrder::tiltYaw,
                                               .stabilizationYawAnchorDeg = 0.0,
                                               .yawDeadbandDeg = 3.0,
                                               .yawCommitThresholdDeg = 10.0,
                                               .yawHoldSeconds = 0.35,
                                               .yawHoldStabilityDeg = 2.0,
                                               .yawFollowRateDegPerSec = 6.0,
                                               .yawFollowAccelerationDegPerSec2 = 0.0,
                                               .continuousYawFollow = false,
                                               .tiltCorrectionMix = 0.5,
                                               .pitchCorrectionMix = std::nullopt,
                                               .rollCorrectionMix = std::nullopt,
                                               .horizonPitchTrimDeg = 0.0,
                                               .horizonRollTrimDeg = 0.0,
                                               .gravitySmoothingSeconds = 1.0,
                                               .gravityLevelStrength = 1.0,
                                               .gravityAssistStrength = 0.0,
                                               .gravityAssistSmoothingSeconds = 3.0,
                                               .gravityAssistMaxCorrectionDeg = 6.0,
                                               .strictHorizonLock = false,
                                               .pitchFollowEnabled = false,
                                               .rollFollowEnabled = false,
                                               .pitchFollowThresholdDeg = 0.0,
                                               .rollFollowThresholdDeg = 0.0,
                                               .smoothYawFollow = false,
                                               .yawSmoothMinCutoffHz = 0.4,
                                               .yawSmoothBeta = 0.04,
                                               .droneAutoBasis = true,
                                               .droneBasis = StabilizationQuaternionBasis::djiYUpXRight};

TEST(TimelineOptionsMapping, EveryOptionOfEveryMode) {
  EXPECT_EQ(stabilizationTimelineOptions(distinctSettings(StabilizationMode::follow)), expectedFollowing(3.0, 10.0));
  EXPECT_EQ(stabilizationTimelineOptions(distinctSettings(StabilizationMode::lock)), expectedFollowing(2.0, 360.0));
  EXPECT_EQ(stabilizationTimelineOptions(distinctSettings(StabilizationMode::off)), kOffOptions);
  EXPECT_EQ(stabilizationTimelineOptions(StabSettings{.mode = StabilizationMode::off}), kOffOptions);
}

TEST(TimelineOptionsMapping, FollowSmoothsForAtLeastHalfASecond) {
  struct Case {
    double strength, window;
  };
  const Case cases[] = {{0.2, 0.5}, {0.5, 0.5}, {3.0, 3.0}, {-4.0, 0.5}, {std::nan(""), 0.5}, {120.0, 120.0}};
  for (const auto& c : cases) {
    StabSettings s;
    s.strength = c.strength;
    EXPECT_EQ(stabilizationTimelineOptions(s).smoothingWindowSeconds, c.window) << c.strength;
    s.mode = StabilizationMode::lock;
    EXPECT_EQ(stabilizationTimelineOptions(s).smoothingWindowSeconds, 2.0) << c.strength;
  }
}

TEST(PreviewKey, DefaultSettingsAndClip) {
  EXPECT_EQ(stabKey(StabSettings(), "/clips/a.vad"),
            "follow|2.0|45.0|false|false|10.0|10.0|0.0|3.0|4.0|0.1|60.0|180.0|false|0.0|0.0|0.0|4.0|4.0|/clips/a.vad");
  EXPECT_EQ(stabKey(distinctSettings(StabilizationMode::lock), "/x|y.vad"),
            "lock|3.0|10.0|true|true|12.0|14.0|30.0|1.5|5.5|0.25|45.0|90.0|true|-2.0|5.0|0.3|2.5|7.0|/x|y.vad");
  StabSettings negativeZero;
  negativeZero.yawAnchorDeg = -0.0;
  EXPECT_EQ(stabKey(negativeZero, "c"), stabKey(StabSettings(), "c"));
}

// Each field of the settings: changing it alone changes the key exactly when it changes the
// options of some mode, and the clip always changes the key. This catches a timeline value
// left out of the key (the preview would keep a stale timeline) and a key item that the
// options do not use (needless rebuilds).
TEST(PreviewKey, ChangesExactlyWhenTheTimelineWould) {
  using Change = std::function<void(StabSettings&)>;
  struct Case {
    const char* field;
    Change change;
  };
  const std::vector<Case> cases = {
      {"mode", [](StabSettings& s) { s.mode = StabilizationMode::lock; }},
      {"strength", [](StabSettings& s) { s.strength = 3.0; }},
      {"maxCorrectionDeg", [](StabSettings& s) { s.maxCorrectionDeg = 10.0; }},
      {"yawAnchorDeg", [](StabSettings& s) { s.yawAnchorDeg = 15.0; }},
      {"yawDeadbandDeg", [](StabSettings& s) { s.yawDeadbandDeg = 1.0; }},
      {"yawCommitThresholdDeg", [](StabSettings& s) { s.yawCommitThresholdDeg = 6.0; }},
      {"yawHoldSeconds", [](StabSettings& s) { s.yawHoldSeconds = 0.3; }},
      {"yawFollowRateDegPerSec", [](StabSettings& s) { s.yawFollowRateDegPerSec = 30.0; }},
      {"yawFollowAccelerationDegPerSec2", [](StabSettings& s) { s.yawFollowAccelerationDegPerSec2 = 50.0; }},
      {"continuousYaw", [](StabSettings& s) { s.continuousYaw = true; }},
      {"pitchFollowEnabled", [](StabSettings& s) { s.pitchFollowEnabled = true; }},
      {"rollFollowEnabled", [](StabSettings& s) { s.rollFollowEnabled = true; }},
      {"pitchFollowThresholdDeg", [](StabSettings& s) { s.pitchFollowThresholdDeg = 20.0; }},
      {"rollFollowThresholdDeg", [](StabSettings& s) { s.rollFollowThresholdDeg = 20.0; }},
      {"horizonPitchTrimDeg", [](StabSettings& s) { s.horizonPitchTrimDeg = 1.0; }},
      {"horizonRollTrimDeg", [](StabSettings& s) { s.horizonRollTrimDeg = 1.0; }},
      {"gravityAssistStrength", [](StabSettings& s) { s.gravityAssistStrength = 0.5; }},
      {"gravityAssistSmoothingSeconds", [](StabSettings& s) { s.gravityAssistSmoothingSeconds = 8.0; }},
      {"gravityAssistMaxCorrectionDeg", [](StabSettings& s) { s.gravityAssistMaxCorrectionDeg = 9.0; }},
      {"widthPerEye", [](StabSettings& s) { s.widthPerEye = 5760; }},
      {"inputFovDeg", [](StabSettings& s) { s.inputFovDeg = 200.0; }},
      {"lensDistortionEnabled", [](StabSettings& s) { s.lensDistortionEnabled = false; }},
      {"distortionK1", [](StabSettings& s) { s.distortionK1 = 0.1; }},
      {"outputFovDeg", [](StabSettings& s) { s.outputFovDeg = 190.0; }},
      {"residualDewarp", [](StabSettings& s) { s.residualDewarp = true; }},
      {"residualGrid", [](StabSettings& s) { s.residualGrid = 30.0; }},
      {"includeAudio", [](StabSettings& s) { s.includeAudio = false; }},
      {"rollingShutter", [](StabSettings& s) { s.rollingShutter = false; }},
      {"rollingShutterReadoutMs", [](StabSettings& s) { s.rollingShutterReadoutMs = 8.0; }},
      {"rollingShutterScanDirection",
       [](StabSettings& s) { s.rollingShutterScanDirection = RollingShutterScanDirection::bottomToTop; }},
      {"alignmentPath", [](StabSettings& s) { s.alignmentPath = "/a.json"; }},
      {"outputMode", [](StabSettings& s) { s.outputMode = OutputMode::stabilizedMVHEVCERP; }},
      {"codec", [](StabSettings& s) { s.codec = StereoVideoCodec::h264; }},
      {"bitrateMbps", [](StabSettings& s) { s.bitrateMbps = 80.0; }},
  };
  for (StabilizationMode mode : kAllStabilizationModes) {
    StabSettings base;
    base.mode = mode;
    for (const auto& c : cases) {
      StabSettings changed = base;
      c.change(changed);
      if (changed == base) continue;  // e.g. mode lock on a lock record
      bool optionsChange = false;
      for (StabilizationMode m : kAllStabilizationModes) {
        StabSettings a = base, b = changed;
        if (std::string(c.field) != "mode") a.mode = b.mode = m;
        optionsChange |= !(stabilizationTimelineOptions(a) == stabilizationTimelineOptions(b));
      }
      EXPECT_EQ(stabKey(changed, "c.vad") != stabKey(base, "c.vad"), optionsChange)
          << c.field << " from mode " << rawValue(mode);
    }
    EXPECT_NE(stabKey(base, "/a/clip.vad"), stabKey(base, "/b/clip.vad"));
  }
  // The two gravity-assist values reach both the options and the key.
  StabSettings a, b;
  b.gravityAssistMaxCorrectionDeg = 8.0;
  EXPECT_NE(stabKey(a, "c"), stabKey(b, "c"));
  EXPECT_NE(stabilizationTimelineOptions(a), stabilizationTimelineOptions(b));
}

}  // namespace
}  // namespace qm
