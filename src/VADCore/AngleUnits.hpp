#pragma once
// Pi and the conversion of angles from radians to degrees.

#include <numbers>

namespace qm {

inline constexpr double kPi = std::numbers::pi;

inline double degreesFromRadians(double radians) { return radians * 180.0 / kPi; }

}  // namespace qm
