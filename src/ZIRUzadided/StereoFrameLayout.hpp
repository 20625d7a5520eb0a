#pragma once
// How two eye pictures share one picture: side by side (left eye in the left half) or one
// above the other (left eye on top). Coded as "sbs" and "top-bottom".

#include <optional>
#include <string_view>

namespace qm {

enum class StereoFrameLayout { sbs, topBottom };

constexpr std::string_view rawValue(StereoFrameLayout layout) {
  return layout == StereoFrameLayout::sbs ? "sbs" : "top-bottom";
}

constexpr std::optional<StereoFrameLayout> parseRawValue(std::string_view text, StereoFrameLayout*) {
  if (text == "sbs") return StereoFrameLayout::sbs;
  if (text == "top-bottom") return StereoFrameLayout::topBottom;
  return std::nullopt;
}

}  // namespace qm
