#pragma once
// Where a clip's telemetry leaves frames without an orientation, in seconds of the clip. Either
// it has no samples: the gap runs from the end of the last frame it records before the gap to
// the start of the first frame it records after it. Or one of its samples holds a frame message
// without an orientation: the gap is the frame that message stands for, and the sample's start
// is kept to name it. A timeline ends before the first gap of its telemetry (see
// StabilizationTimelineBuilder).

#include <optional>
#include <string>

#include "VADCore/Json.hpp"

namespace qm {

struct StabilizationTelemetryGap {
  double fromSeconds = 0;
  double toSeconds = 0;
  // The start of the sample holding a frame message without an orientation; absent for a gap
  // without samples.
  std::optional<double> sampleWithoutOrientationSeconds;

  bool operator==(const StabilizationTelemetryGap&) const = default;

  // "the telemetry has no samples from 1.00 s to 2.00 s", or "the telemetry sample at 3.34 s
  // holds no orientation".
  std::string description() const;
  // Why frames from the gap on are not stabilized: "Cannot stabilize the frames from 1.00 s on:
  // the telemetry has no samples from 1.00 s to 2.00 s".
  std::string refusal() const;

  Json toJson() const;
  // Throws JsonDecodeError on a missing key or a wrong type; the sample's start may be missing.
  static StabilizationTelemetryGap fromJson(const Json& json);
};

}  // namespace qm
