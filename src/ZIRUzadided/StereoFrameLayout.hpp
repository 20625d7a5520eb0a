#pragma once
// How two eye pictures share one picture: side by side ("sbs", left eye in the left half) or
// one above the other ("top-bottom", left eye in the top half).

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
