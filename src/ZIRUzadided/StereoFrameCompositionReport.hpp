#pragma once
// What StereoFrameComposer made: the paths, the layout, the sizes of the two rendered eyes and
// of the joined picture, and which right-eye alignment (if any) was applied.

#include <optional>
#include <string>

#include "VADCore/Json.hpp"
#include "VADStereoAlignment/AlignmentSpace.hpp"
#include "VADStereoAlignment/ManualEyeAlignment.hpp"
#include "ZIRUzadided/StereoFrameLayout.hpp"

namespace qm {

struct StereoFrameCompositionReport {
  std::string leftImagePath;
  std::string rightImagePath;
  std::string outputPath;
  StereoFrameLayout layout = StereoFrameLayout::sbs;
  int leftWidth = 0;
  int leftHeight = 0;
  int rightWidth = 0;  // always the left picture's size
  int rightHeight = 0;
  int outputWidth = 0;
  int outputHeight = 0;
  std::optional<AlignmentSpace> requestedAlignmentSpace;
  // Unset when nothing was applied; else the requested space, or without one the
  // calibration's own stated space (which may be unset too).
  std::optional<AlignmentSpace> appliedAlignmentSpace;
  bool calibrationApplied = false;
  std::optional<ManualEyeAlignment> appliedAlignment;

  // The three optionals only when present.
  Json toJson() const;
  // Every other key is required.
  static StereoFrameCompositionReport fromJson(const Json& j);
};

}  // namespace qm
