#include "QuillmontApp/core/SettingsTimelineMapping.hpp"

#include <algorithm>
#include <cmath>

#include "VADCore/NumberText.hpp"

namespace qm {

namespace {

// The values follow and lock take from the settings.
StabilizationTimelineOptions followingOptions(const StabSettings& s) {
  StabilizationTimelineOptions o;
  o.targetMode = StabilizationTargetMode::level;
  o.stabilizationYawAnchorDeg = s.yawAnchorDeg;
  o.yawDeadbandDeg = s.yawDeadbandDeg;
  o.yawCommitThresholdDeg = s.yawCommitThresholdDeg;
  o.yawHoldSeconds = s.yawHoldSeconds;
  o.yawHoldStabilityDeg = 3.0;
  o.yawFollowRateDegPerSec = s.yawFollowRateDegPerSec;
  o.yawFollowAccelerationDegPerSec2 = s.yawFollowAccelerationDegPerSec2;
  o.continuousYawFollow = s.continuousYaw;
  o.horizonPitchTrimDeg = s.horizonPitchTrimDeg;
  o.horizonRollTrimDeg = s.horizonRollTrimDeg;
  o.gravityAssistStrength = s.gravityAssistStrength;
  o.gravityAssistSmoothingSeconds = s.gravityAssistSmoothingSeconds;
  o.gravityAssistMaxCorrectionDeg = s.gravityAssistMaxCorrectionDeg;
  o.strictHorizonLock = true;
  o.pitchFollowEnabled = s.pitchFollowEnabled;
  o.rollFollowEnabled = s.rollFollowEnabled;
  o.pitchFollowThresholdDeg = s.pitchFollowThresholdDeg;
  o.rollFollowThresholdDeg = s.rollFollowThresholdDeg;
  o.smoothYawFollow = true;
  return o;
}

// Off: a short smoothing window that corrects nothing, whatever the settings say.
StabilizationTimelineOptions offOptions() {
  StabilizationTimelineOptions o;
  o.smoothingWindowSeconds = 0.5;
  o.maxCorrectionDeg = 0.0;
  o.targetMode = StabilizationTargetMode::smooth;
  o.stabilizationYawAnchorDeg = 0.0;
  o.yawDeadbandDeg = 3.0;
  o.yawCommitThresholdDeg = 10.0;
  o.yawHoldSeconds = 0.35;
  o.yawHoldStabilityDeg = 2.0;
  o.yawFollowRateDegPerSec = 6.0;
  o.yawFollowAccelerationDegPerSec2 = 0.0;
  o.continuousYawFollow = false;
  o.gravityAssistStrength = 0.0;
  o.gravityAssistSmoothingSeconds = 3.0;
  o.gravityAssistMaxCorrectionDeg = 6.0;
  o.strictHorizonLock = false;
  o.pitchFollowThresholdDeg = 0.0;
  o.rollFollowThresholdDeg = 0.0;
  o.smoothYawFollow = false;
  return o;
}

// Written out so that the table of every option is whole here, not spread over defaults.
void setCommonOptions(StabilizationTimelineOptions& o) {
  o.quaternionBasis = StabilizationQuaternionBasis::djiNegYUpXLeft;
  o.levelReference = StabilizationLevelReference::quaternion;
  o.tiltOrder = StabilizationTiltOrder::tiltYaw;
  o.tiltCorrectionMix = 0.5;
  o.pitchCorrectionMix.reset();
  o.rollCorrectionMix.reset();
  o.gravitySmoothingSeconds = 1.0;
  o.gravityLevelStrength = 1.0;
  o.yawSmoothMinCutoffHz = 0.4;
  o.yawSmoothBeta = 0.04;
  o.droneAutoBasis = true;
  o.droneBasis = StabilizationQuaternionBasis::djiYUpXRight;
}

std::string numberItem(double value) { return shortestText(value + 0.0); }  // -0 + 0 is +0
std::string truthItem(bool value) { return value ? "true" : "false"; }

}  // namespace

StabilizationTimelineOptions stabilizationTimelineOptions(const StabSettings& s) {
  StabilizationTimelineOptions o;
  switch (s.mode) {
    case StabilizationMode::follow:
      o = followingOptions(s);
      o.smoothingWindowSeconds = std::isnan(s.strength) ? 0.5 : std::max(s.strength, 0.5);
      o.maxCorrectionDeg = s.maxCorrectionDeg;
      break;
    case StabilizationMode::lock:
      o = followingOptions(s);
      o.smoothingWindowSeconds = 2.0;
      o.maxCorrectionDeg = 360.0;
      break;
    case StabilizationMode::off:
      o = offOptions();
      break;
  }
  setCommonOptions(o);
  return o;
}

std::string stabKey(const StabSettings& s, std::string_view clipPath) {
  const std::string items[] = {
      std::string(rawValue(s.mode)),
      numberItem(s.strength),
      numberItem(s.maxCorrectionDeg),
      truthItem(s.pitchFollowEnabled),
      truthItem(s.rollFollowEnabled),
      numberItem(s.pitchFollowThresholdDeg),
      numberItem(s.rollFollowThresholdDeg),
      numberItem(s.yawAnchorDeg),
      numberItem(s.yawDeadbandDeg),
      numberItem(s.yawCommitThresholdDeg),
      numberItem(s.yawHoldSeconds),
      numberItem(s.yawFollowRateDegPerSec),
      numberItem(s.yawFollowAccelerationDegPerSec2),
      truthItem(s.continuousYaw),
      numberItem(s.horizonPitchTrimDeg),
      numberItem(s.horizonRollTrimDeg),
      numberItem(s.gravityAssistStrength),
      numberItem(s.gravityAssistSmoothingSeconds),
      numberItem(s.gravityAssistMaxCorrectionDeg),
  };
  std::string key;
  for (const auto& item : items) key += item + "|";
  // The path goes last: it may itself hold "|", and nothing follows it.
  key += clipPath;
  return key;
}

}  // namespace qm
