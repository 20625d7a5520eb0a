#include "VAZAdovidiv/FusionPanoMapExporterError.hpp"

#include <string>

namespace qm {

FusionPanoMapExporterError FusionPanoMapExporterError::noTimelineSamples() {
  return {Kind::noTimelineSamples, "No stabilization timeline samples are available for PanoMap export"};
}

FusionPanoMapExporterError FusionPanoMapExporterError::noSamplesInRange(std::int64_t sourceFrameStart,
                                                                        std::optional<std::int64_t> sourceFrameEnd) {
  const std::string frames = sourceFrameEnd ? "source frames " + std::to_string(sourceFrameStart) + " to " + std::to_string(*sourceFrameEnd)
                                            : "source frames from " + std::to_string(sourceFrameStart) + " on";
  return {Kind::noSamplesInRange, "No stabilization timeline samples lie in " + frames + " for PanoMap export"};
}

}  // namespace qm
