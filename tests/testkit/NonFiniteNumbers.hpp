#pragma once
// NaN and infinity, the non-finite values that tests feed to every numeric input.

#include <limits>

namespace qm::testkit {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace qm::testkit
