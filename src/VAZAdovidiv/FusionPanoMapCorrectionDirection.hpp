#pragma once
// Whether the PanoMap angles are taken from the stabilization correction as it is
// (outputToSource) or from its inverse (sourceToOutput). Raw values are the stored text.

#include <array>
#include <optional>
#include <string_view>

namespace qm {

enum class FusionPanoMapCorrectionDirection {
  outputToSource,  // "outputToSource"
  sourceToOutput,  // "sourceToOutput"
};

inline constexpr std::array<FusionPanoMapCorrectionDirection, 2> allFusionPanoMapCorrectionDirections{
    FusionPanoMapCorrectionDirection::outputToSource, FusionPanoMapCorrectionDirection::sourceToOutput};

std::string_view rawValue(FusionPanoMapCorrectionDirection direction);
// Exact, case-sensitive match of a raw value; anything else gives nullopt.
std::optional<FusionPanoMapCorrectionDirection> parseRawValue(std::string_view text, FusionPanoMapCorrectionDirection*);

}  // namespace qm
