#pragma once
// The factor applied to each PanoMap axis angle. make() forces each factor to +1 (a value
// >= 0, -0 included) or -1 (anything else, NaN included); decoding JSON keeps the numbers as
// stored.

#include "VADCore/Json.hpp"

namespace qm {

struct FusionPanoMapRotationSigns {
  double x = 1;
  double y = 1;
  double z = 1;

  static FusionPanoMapRotationSigns make(double x, double y, double z);
  // The mapping the package uses: -1, -1, +1.
  static FusionPanoMapRotationSigns verifiedResolvePanoMap() { return make(-1, -1, 1); }
  // An older mapping: -1, -1, -1.
  static FusionPanoMapRotationSigns legacyPanoMap() { return make(-1, -1, -1); }

  bool operator==(const FusionPanoMapRotationSigns&) const = default;

  Json toJson() const;
  // Every key is required. Throws JsonDecodeError.
  static FusionPanoMapRotationSigns fromJson(const Json& json);
};

}  // namespace qm
