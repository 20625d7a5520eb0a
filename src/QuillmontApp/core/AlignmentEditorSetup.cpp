#include "QuillmontApp/core/AlignmentEditorSetup.hpp"

#include <algorithm>

#include "QuillmontApp/core/PreviewProjection.hpp"

namespace qm {

AlignmentEditorSetup AlignmentEditorSetup::make(std::int64_t clipWidthPerEye, const StabSettings& settings) {
  AlignmentEditorSetup setup;
  const std::int64_t width = clipWidthPerEye >= 1 ? clipWidthPerEye : settings.widthPerEye;
  setup.previewSize = static_cast<int>(
      std::clamp<std::int64_t>(width, std::int64_t{minPreviewSize}, std::int64_t{maxPreviewSize}));
  const PreviewProjection shown = PreviewProjection::forSettings(settings);
  setup.projection = shown.projection;
  setup.previewFov = shown.fovDeg;
  return setup;
}

}  // namespace qm
