#pragma once
// What FisheyeERPImageRenderer makes: the output size and field of view and the source lens
// (ideal equidistant, its field of view and centre offset). Fields mean what the same-named
// fields of FisheyeERPPixelRenderOptions mean; stored unchanged, the renderer raises the
// output size to at least 16 x 16.

#include <algorithm>

namespace qm {

struct FisheyeERPImageRenderOptions {
  int outputWidth = 0;
  int outputHeight = 0;
  double inputFovDeg = 180;            // full field of view of the source; its half maps to radius R
  double outputFovDeg = 180;           // full field of view of the output, yaw and pitch alike
  double centerXOffsetNormalized = 0;  // lens centre offset from the picture's middle, in source widths
  double centerYOffsetNormalized = 0;  // in source heights, positive moves the centre down

  int effectiveOutputWidth() const { return std::max(16, outputWidth); }
  int effectiveOutputHeight() const { return std::max(16, outputHeight); }
};

}  // namespace qm
