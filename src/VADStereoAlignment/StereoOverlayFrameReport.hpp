#pragma once
// What StereoOverlayRenderer wrote: the paths, the mode, the clamped opacity, the picture's
// size and which right-eye alignment space (if any) was applied.

#include <optional>
#include <string>

#include "VADCore/Json.hpp"
#include "VADStereoAlignment/AlignmentSpace.hpp"
#include "VADStereoAlignment/StereoOverlayMode.hpp"

namespace qm {

struct StereoOverlayFrameReport {
  std::string leftImagePath;
  std::string rightImagePath;
  std::string outputPath;
  StereoOverlayMode mode = StereoOverlayMode::overlay;
  double opacity = 0;  // after clamping to 0...1
  int width = 0;
  int height = 0;
  std::optional<AlignmentSpace> requestedAlignmentSpace;
  // Unset when nothing was applied; else the requested space, or without one the
  // calibration's own stated space (which may be unset too).
  std::optional<AlignmentSpace> appliedAlignmentSpace;
  bool calibrationApplied = false;

  // The two spaces only when present.
  Json toJson() const;
  // Every other key is required.
  static StereoOverlayFrameReport fromJson(const Json& j);
};

}  // namespace qm
