#pragma once
// Which region of the left eye the automatic aligner takes its feature points from: a broad
// central region, or the band around the horizon where distant scenery lies.

#include <optional>
#include <string_view>

namespace qm {

enum class AutoStereoAlignmentFocus { balanced, far };

constexpr std::string_view rawValue(AutoStereoAlignmentFocus focus) {
  return focus == AutoStereoAlignmentFocus::balanced ? "balanced" : "far";
}

constexpr std::optional<AutoStereoAlignmentFocus> parseRawValue(std::string_view text, AutoStereoAlignmentFocus*) {
  if (text == "balanced") return AutoStereoAlignmentFocus::balanced;
  if (text == "far") return AutoStereoAlignmentFocus::far;
  return std::nullopt;
}

}  // namespace qm
