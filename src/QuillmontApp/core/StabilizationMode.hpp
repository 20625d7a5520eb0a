#pragma once
// How the stabilized view follows the camera: smoothed follow, horizon lock, or no correction.

#include <array>
#include <optional>
#include <string_view>

namespace qm {

enum class StabilizationMode { follow, lock, off };

inline constexpr std::array<StabilizationMode, 3> kAllStabilizationModes{
    StabilizationMode::follow, StabilizationMode::lock, StabilizationMode::off};

inline std::string_view rawValue(StabilizationMode mode) {
  switch (mode) {
    case StabilizationMode::follow:
      return "follow";
    case StabilizationMode::lock:
      return "lock";
    case StabilizationMode::off:
      return "off";
  }
  return {};
}

// Exact, case-sensitive match; any other text is no mode.
inline std::optional<StabilizationMode> parseRawValue(std::string_view text, StabilizationMode*) {
  for (StabilizationMode mode : kAllStabilizationModes)
    if (rawValue(mode) == text) return mode;
  return std::nullopt;
}

}  // namespace qm
