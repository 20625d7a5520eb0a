#pragma once
// What the Fusion PanoMap export is asked for. make() clamps as noted; filling the fields by
// name stores them as given.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "VADStabilization/StabilizationTimeline.hpp"
#include "VAZAdovidiv/FusionPanoMapCorrectionDirection.hpp"
#include "VAZAdovidiv/FusionPanoMapRotationSigns.hpp"

namespace qm {

struct FusionPanoMapExportOptions {
  StabilizationTimeline timeline;
  std::filesystem::path settingURL;            // the ".setting" file
  std::optional<std::filesystem::path> csvURL;  // the keyframe CSV; none writes no CSV
  std::string nodeName = "PanoMap1";            // the spline nodes are named after it
  std::int64_t keyframeStep = 1;                // every n-th angle sample becomes a key
  FusionPanoMapCorrectionDirection correctionDirection = FusionPanoMapCorrectionDirection::outputToSource;
  FusionPanoMapRotationSigns rotationSigns;
  std::int64_t sourceFrameStart = 0;             // first source frame of the export
  std::optional<std::int64_t> sourceFrameEnd;    // last source frame, inclusive; none: no bound
  std::string fromProjection = "Immersive";
  std::string toProjection = "Immersive";
  bool connectMediaIn = true;  // wire the PanoMap input to the node "MediaIn1"

  // keyframeStep becomes at least 1, sourceFrameStart at least 0, and sourceFrameEnd (when
  // given) at least the clamped start.
  static FusionPanoMapExportOptions make(StabilizationTimeline timeline, std::filesystem::path settingURL,
                                         std::optional<std::filesystem::path> csvURL, std::string nodeName,
                                         std::int64_t keyframeStep, FusionPanoMapCorrectionDirection correctionDirection,
                                         FusionPanoMapRotationSigns rotationSigns, std::int64_t sourceFrameStart,
                                         std::optional<std::int64_t> sourceFrameEnd, std::string fromProjection,
                                         std::string toProjection, bool connectMediaIn);
};

}  // namespace qm
