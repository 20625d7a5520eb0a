#pragma once
// What StereoOverlayRenderer compares and draws. Values are stored as given; the renderer
// clamps the opacity.

#include <filesystem>
#include <optional>

#include "VADStereoAlignment/AlignmentSpace.hpp"
#include "VADStereoAlignment/StereoAlignmentCalibration.hpp"
#include "VADStereoAlignment/StereoOverlayMode.hpp"

namespace qm {

struct StereoOverlayFrameOptions {
  std::filesystem::path leftImageURL;   // its size is the output's size
  std::filesystem::path rightImageURL;
  std::filesystem::path outputURL;      // the PNG to write
  StereoOverlayMode mode = StereoOverlayMode::overlay;
  double opacity = 0.5;                 // weight of the right eye in overlay mode
  bool drawGrid = false;                // 8 by 8 guide grid
  bool drawCenterCross = false;
  bool drawHorizonLine = false;         // horizontal centre line
  std::optional<AlignmentSpace> alignmentSpace;
  std::optional<StereoAlignmentCalibration> calibration;
};

}  // namespace qm
