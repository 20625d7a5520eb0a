#pragma once
// How StereoOverlayRenderer combines the two eyes: a translucent overlay of the right eye,
// their absolute difference, or a red-cyan anaglyph.

#include <optional>
#include <string_view>

namespace qm {

enum class StereoOverlayMode { overlay, difference, anaglyph };

constexpr std::string_view rawValue(StereoOverlayMode mode) {
  switch (mode) {
    case StereoOverlayMode::overlay: return "overlay";
    case StereoOverlayMode::difference: return "difference";
    case StereoOverlayMode::anaglyph: return "anaglyph";
  }
  return "overlay";
}

constexpr std::optional<StereoOverlayMode> parseRawValue(std::string_view text, StereoOverlayMode*) {
  if (text == "overlay") return StereoOverlayMode::overlay;
  if (text == "difference") return StereoOverlayMode::difference;
  if (text == "anaglyph") return StereoOverlayMode::anaglyph;
  return std::nullopt;
}

}  // namespace qm
