#include "VADStabilization/StabilizationTelemetryGap.hpp"

#include "VADCore/NumberText.hpp"

namespace qm {

std::string StabilizationTelemetryGap::description() const {
  return "the telemetry has no samples from " + fixedText(fromSeconds, 2) + " s to " + fixedText(toSeconds, 2) + " s";
}

std::string StabilizationTelemetryGap::refusal() const {
  return "Cannot stabilize the frames from " + fixedText(fromSeconds, 2) + " s on: " + description();
}

Json StabilizationTelemetryGap::toJson() const {
  Json j = Json::object();
  put(j, "fromSeconds", fromSeconds);
  put(j, "toSeconds", toSeconds);
  return j;
}

StabilizationTelemetryGap StabilizationTelemetryGap::fromJson(const Json& j) {
  StabilizationTelemetryGap gap;
  gap.fromSeconds = require<double>(j, "fromSeconds");
  gap.toSeconds = require<double>(j, "toSeconds");
  return gap;
}

}  // namespace qm
