#pragma once
// The per-frame stabilization result of one clip and the settings it was built with.
//
// Both look-ups index `samples` by position, taking position i to stand for video frame i. A
// timeline whose telemetry has a gap ends before it and says where the gap lies: its frames
// from there on have no sample of their own.
// Written as "stabilization_timeline.json" by the package job (pretty, sorted keys); the
// JSON form omits absent optionals and refuses non-finite numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VADCore/Json.hpp"
#include "VADStabilization/StabilizationFrameTransform.hpp"
#include "VADStabilization/StabilizationLevelReference.hpp"
#include "VADStabilization/StabilizationQuaternion.hpp"
#include "VADStabilization/StabilizationQuaternionBasis.hpp"
#include "VADStabilization/StabilizationTelemetryGap.hpp"
#include "VADStabilization/StabilizationTargetMode.hpp"
#include "VADStabilization/StabilizationTiltOrder.hpp"

namespace qm {

struct StabilizationTimeline {
  float frameRate = 0.0f;
  double smoothingWindowSeconds = 0.0;
  double maxCorrectionDeg = 0.0;
  StabilizationTargetMode targetMode = StabilizationTargetMode::smooth;
  StabilizationQuaternionBasis quaternionBasis = StabilizationQuaternionBasis::raw;
  StabilizationLevelReference levelReference = StabilizationLevelReference::quaternion;
  StabilizationTiltOrder tiltOrder = StabilizationTiltOrder::tiltYaw;
  double stabilizationYawAnchorDeg = 0.0;
  double tiltCorrectionMix = 0.0;
  double pitchCorrectionMix = 0.0;
  double rollCorrectionMix = 0.0;
  std::vector<StabilizationFrameTransform> samples;
  std::string note;
  std::optional<bool> isDroneMaterial;
  std::optional<StabilizationTelemetryGap> telemetryGap;  // the first gap, which ends the samples

  bool operator==(const StabilizationTimeline&) const = default;

  // The record at position frameIndex clamped to the list; it keeps its own frameIndex. An
  // empty timeline gives an identity record carrying the asked index.
  StabilizationFrameTransform transform(std::int64_t frameIndex) const;

  // Correction at a fractional frame position, slerped between the two neighbouring
  // records. Positions are clamped to the list (NaN counts as the last position). A single
  // record gives its stored correction as it is; an empty timeline the identity.
  StabilizationQuaternion correction(double framePosition) const;

  // Whether frame `frameIndex` lies at or past the end of a timeline that a telemetry gap ended:
  // the look-ups above would give it a sample recorded for an earlier frame.
  bool isPastTelemetryGap(std::int64_t frameIndex) const;

  // Throws JsonWriteError (when dumped) for non-finite numbers; see Json.hpp.
  Json toJson() const;
  // Throws JsonDecodeError on a missing key, a wrong type or an unknown enumeration value.
  static StabilizationTimeline fromJson(const Json& json);
};

}  // namespace qm
