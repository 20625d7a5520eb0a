#include "QuillmontApp/core/AlignmentValueBounds.hpp"

#include <algorithm>
#include <cmath>

namespace qm {

double AlignmentValueBounds::angle(double degrees) {
  if (std::isnan(degrees)) return 0.0;
  return std::clamp(degrees, -kMaxAngleDeg, kMaxAngleDeg);
}

double AlignmentValueBounds::fovScale(double scale) {
  if (std::isnan(scale)) return 1.0;
  return std::clamp(scale, kMinFovScale, kMaxFovScale);
}

}  // namespace qm
