#pragma once
// Re-projects a fisheye picture into an equirectangular picture in the y-up working space of
// RGBAImage: ideal equidistant lens, the frame's correction, bilinear sampling of the source,
// no alignment, no rolling shutter and no count of invalid pixels. A lighter sibling of
// FisheyeERPPixelRenderer that works on any working-space picture, with premultiplied alpha
// kept as sampled.
//
// Geometry: output column c and row r (row 0 on top) look at yaw (u - 0.5)·fov and pitch
// (0.5 - v)·fov with u = (c + 0.5)/W and v = (r + 0.5)/H. The lens centre is the middle of the
// source's extent plus the centre offsets (a positive y offset moves it down, as in the other
// renderers), its radius half the extent's shorter side, and a direction above the axis
// samples above the centre, so the picture has the same orientation as the other renderers'.
// Directions beyond half the input field of view, and samples outside the source's extent,
// are opaque black.

#include "VADCore/RGBAImage.hpp"
#include "VADStabilization/StabilizationQuaternion.hpp"
#include "ZIRUzadided/FisheyeERPImageRenderOptions.hpp"
#include "ZIRUzadided/FisheyeERPImageRendererError.hpp"

namespace qm {

class FisheyeERPImageRenderer {
 public:
  FisheyeERPImageRenderer() = default;

  // A max(16, outputWidth) x max(16, outputHeight) picture at the origin. Rows are spread
  // over the processor's cores. Throws FisheyeERPImageRendererError::renderFailed for an empty
  // source or an output too large for a picture.
  RGBAImage render(const RGBAImage& source, const FisheyeERPImageRenderOptions& options,
                   const StabilizationQuaternion& correction) const;
};

}  // namespace qm
