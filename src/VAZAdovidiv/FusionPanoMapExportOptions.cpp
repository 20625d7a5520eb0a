#include "VAZAdovidiv/FusionPanoMapExportOptions.hpp"

#include <algorithm>

namespace qm {

FusionPanoMapExportOptions FusionPanoMapExportOptions::make(StabilizationTimeline timeline, std::filesystem::path settingURL,
                                                            std::optional<std::filesystem::path> csvURL, std::string nodeName,
                                                            std::int64_t keyframeStep,
                                                            FusionPanoMapCorrectionDirection correctionDirection,
                                                            FusionPanoMapRotationSigns rotationSigns, std::int64_t sourceFrameStart,
                                                            std::optional<std::int64_t> sourceFrameEnd, std::string fromProjection,
                                                            std::string toProjection, bool connectMediaIn) {
  FusionPanoMapExportOptions o;
  o.timeline = std::move(timeline);
  o.settingURL = std::move(settingURL);
  o.csvURL = std::move(csvURL);
  o.nodeName = std::move(nodeName);
  o.keyframeStep = std::max<std::int64_t>(1, keyframeStep);
  o.correctionDirection = correctionDirection;
  o.rotationSigns = rotationSigns;
  o.sourceFrameStart = std::max<std::int64_t>(0, sourceFrameStart);
  if (sourceFrameEnd) o.sourceFrameEnd = std::max(o.sourceFrameStart, *sourceFrameEnd);
  o.fromProjection = std::move(fromProjection);
  o.toProjection = std::move(toProjection);
  o.connectMediaIn = connectMediaIn;
  return o;
}

}  // namespace qm
