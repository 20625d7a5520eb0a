#include "VAZAdovidiv/FusionPanoMapCorrectionDirection.hpp"

namespace qm {

std::string_view rawValue(FusionPanoMapCorrectionDirection direction) {
  return direction == FusionPanoMapCorrectionDirection::sourceToOutput ? "sourceToOutput" : "outputToSource";
}

std::optional<FusionPanoMapCorrectionDirection> parseRawValue(std::string_view text, FusionPanoMapCorrectionDirection*) {
  for (auto direction : allFusionPanoMapCorrectionDirections)
    if (rawValue(direction) == text) return direction;
  return std::nullopt;
}

}  // namespace qm
