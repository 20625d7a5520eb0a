#pragma once
// What one still-frame render did: its files, the size actually rendered, the fields of view
// it was given, and the share of output pixels that had no source sample.

#include <string>

#include "VADCore/Json.hpp"

namespace qm {

struct FisheyeERPFrameReport {
  std::string inputPath;
  std::string outputPath;
  int outputWidth = 0;   // after the bounds of FisheyeERPFrameOptions
  int outputHeight = 0;
  double inputFovDeg = 0;
  double outputFovDeg = 0;
  // Output pixels painted opaque black (outside the output disk, beyond the lens's field of
  // view, or sampled outside the source) divided by outputWidth x outputHeight.
  double invalidPixelRatio = 0;

  bool operator==(const FisheyeERPFrameReport&) const = default;

  // Keys equal the field names; every key is required when reading.
  Json toJson() const;
  static FisheyeERPFrameReport fromJson(const Json& j);
};

}  // namespace qm
