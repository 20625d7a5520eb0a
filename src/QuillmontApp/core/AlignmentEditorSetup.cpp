#include "QuillmontApp/core/AlignmentEditorSetup.hpp"

#include <algorithm>

namespace qm {

AlignmentEditorSetup AlignmentEditorSetup::make(std::int64_t clipWidthPerEye, const StabSettings& settings) {
  AlignmentEditorSetup setup;
  const std::int64_t width = clipWidthPerEye >= 1 ? clipWidthPerEye : settings.widthPerEye;
  setup.previewSize = static_cast<int>(
      std::clamp<std::int64_t>(width, std::int64_t{minPreviewSize}, std::int64_t{maxPreviewSize}));
  switch (settings.outputMode) {
    case OutputMode::stabilizedSbsERP:
    case OutputMode::stabilizedMVHEVCERP:
      setup.projection = OutputProjectionKind::equirectangular;
      setup.previewFov = settings.outputFovDeg;
      break;
    case OutputMode::stabilizedDualFisheye:
      setup.projection = OutputProjectionKind::equidistantFisheye;
      setup.previewFov = 180;
      break;
    case OutputMode::resolvePanoMapPackage:
      setup.projection = OutputProjectionKind::equidistantFisheye;
      setup.previewFov = settings.inputFovDeg;
      break;
  }
  return setup;
}

}  // namespace qm
