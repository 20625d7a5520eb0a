#pragma once
// What StereoFrameComposer joins and where it writes: two eye pictures, the PNG to write, the
// layout, and optionally a calibration with the space whose right-eye alignment is applied.

#include <filesystem>
#include <optional>

#include "VADStereoAlignment/AlignmentSpace.hpp"
#include "VADStereoAlignment/StereoAlignmentCalibration.hpp"
#include "ZIRUzadided/StereoFrameLayout.hpp"

namespace qm {

struct StereoFrameCompositionOptions {
  std::filesystem::path leftImageURL;
  std::filesystem::path rightImageURL;
  std::filesystem::path outputURL;
  StereoFrameLayout layout = StereoFrameLayout::sbs;
  std::optional<AlignmentSpace> alignmentSpace;
  std::optional<StereoAlignmentCalibration> calibration;
};

}  // namespace qm
