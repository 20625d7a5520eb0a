#pragma once
// Where a clip's telemetry has no samples: from the end of the last frame it records before the
// gap to the start of the first frame it records after it, in seconds of the clip. A timeline
// ends before the first gap of its telemetry (see StabilizationTimelineBuilder).

#include <string>

#include "VADCore/Json.hpp"

namespace qm {

struct StabilizationTelemetryGap {
  double fromSeconds = 0;
  double toSeconds = 0;

  bool operator==(const StabilizationTelemetryGap&) const = default;

  // "the telemetry has no samples from 1.00 s to 2.00 s"
  std::string description() const;
  // Why frames from the gap on are not stabilized: "Cannot stabilize the frames from 1.00 s on:
  // the telemetry has no samples from 1.00 s to 2.00 s".
  std::string refusal() const;

  Json toJson() const;
  // Throws JsonDecodeError on a missing key or a wrong type.
  static StabilizationTelemetryGap fromJson(const Json& json);
};

}  // namespace qm
