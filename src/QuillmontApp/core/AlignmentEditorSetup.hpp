#pragma once
// How the alignment editor renders the two eyes: the side of the square eye pictures and the
// projection and field of view that match the chosen output, so that the user aligns the eyes
// as the export will show them.

#include <cstdint>

#include "QuillmontApp/core/StabSettings.hpp"
#include "ZIRUzadided/OutputProjectionKind.hpp"

namespace qm {

struct AlignmentEditorSetup {
  // Eye pictures are never smaller than this, whatever the clip.
  static constexpr int minPreviewSize = 768;
  // Nor larger: the camera's widest eye. A bad header cannot ask for a picture that does not fit
  // in memory.
  static constexpr int maxPreviewSize = 5760;

  int previewSize = minPreviewSize;
  OutputProjectionKind projection = OutputProjectionKind::equidistantFisheye;
  double previewFov = 180;

  // The clip's probed eye width when it is at least 1, else the settings' width; then held
  // within [minPreviewSize, maxPreviewSize]. Projection and field of view by output mode:
  // the equirectangular movies at the output's field of view, the stabilized fisheye at 180°,
  // the lossless package as the raw lens sees (the input field of view).
  static AlignmentEditorSetup make(std::int64_t clipWidthPerEye, const StabSettings& settings);
};

}  // namespace qm
