#pragma once
// What the Fusion PanoMap export wrote; the package job embeds it in its own report.

#include <cstdint>
#include <optional>
#include <string>

#include "VADCore/Json.hpp"
#include "VAZAdovidiv/ClosedDoubleRange.hpp"
#include "VAZAdovidiv/FusionPanoMapCorrectionDirection.hpp"
#include "VAZAdovidiv/FusionPanoMapRotationSigns.hpp"

namespace qm {

struct FusionPanoMapExportReport {
  std::string settingPath;
  std::optional<std::string> csvPath;
  std::string nodeName;
  float frameRate = 0;  // the timeline's, as stored
  std::int64_t sourceFrameStart = 0;
  std::int64_t sourceFrameEnd = 0;  // sourceFrameStart + angle samples - 1
  std::int64_t keyframeStep = 1;
  std::int64_t writtenKeyframeCount = 0;  // keys per spline
  FusionPanoMapCorrectionDirection correctionDirection = FusionPanoMapCorrectionDirection::outputToSource;
  FusionPanoMapRotationSigns rotationSigns;
  ClosedDoubleRange rotateXRangeDeg;
  ClosedDoubleRange rotateYRangeDeg;
  ClosedDoubleRange rotateZRangeDeg;
  std::string note;

  bool operator==(const FusionPanoMapExportReport&) const = default;

  // An absent csvPath leaves its key out.
  Json toJson() const;
  // Every key but csvPath is required. Throws JsonDecodeError.
  static FusionPanoMapExportReport fromJson(const Json& json);
};

}  // namespace qm
