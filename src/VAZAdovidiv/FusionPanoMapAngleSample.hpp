#pragma once
// One frame of a PanoMap export: the output frame number, its time, the three Fusion rotation
// angles in degrees (after the sign factors and unwrapping) and the unit correction they come
// from.

#include <cstdint>

#include "VADStabilization/StabilizationQuaternion.hpp"

namespace qm {

struct FusionPanoMapAngleSample {
  std::int64_t frame = 0;  // 0 at the export's first source frame
  double time = 0;         // seconds
  double x = 0;            // Rotate.X: pitch
  double y = 0;            // Rotate.Y: yaw
  double z = 0;            // Rotate.Z: roll
  StabilizationQuaternion q;

  bool operator==(const FusionPanoMapAngleSample&) const = default;
};

}  // namespace qm
