#pragma once
// A picture for judging a stereo alignment by eye: the right eye, optionally moved by the
// right-eye alignment a calibration selects (see AlignmentImageTransform), combined with the
// left eye as a translucent overlay, an absolute difference or a red-cyan anaglyph, with
// optional guides (an 8 by 8 grid, a horizon line, a centre cross), written as a PNG of the
// left picture's size. All arithmetic acts on the stored (encoded) colour values. Runs on the
// caller's thread; the renderer holds no state.

#include "VADCore/ImageRect.hpp"
#include "VADCore/RGBAImage.hpp"
#include "VADStereoAlignment/StereoOverlayFrameOptions.hpp"
#include "VADStereoAlignment/StereoOverlayFrameReport.hpp"
#include "VADStereoAlignment/StereoOverlayRendererError.hpp"

namespace qm {

class StereoOverlayRenderer {
 public:
  StereoOverlayRenderer() = default;

  // Throws StereoOverlayRendererError (an unreadable picture, an output that names one of the
  // inputs or cannot be written) or std::filesystem::filesystem_error when the output's folder
  // cannot be created. The PNG is written atomically: a failed write leaves any earlier file
  // at the output path untouched.
  StereoOverlayFrameReport render(const StereoOverlayFrameOptions& options) const;

  // min(opacity, 1), NaN counting as 1, then raised to 0.
  static double clampedOpacity(double opacity);

  // Per pixel on premultiplied components, cropped to `extent`:
  //   overlay:    R·o + L·(1 - o·αR)
  //   difference: R + L - 2·min(R·αL, L·αR), alpha αR + αL - αR·αL (|R - L| when opaque)
  //   anaglyph:   (luma(L), luma(R), luma(R)), alpha min(αL + αR, 1),
  //               luma = 0.299 r + 0.587 g + 0.114 b
  static RGBAImage combine(const RGBAImage& left, const RGBAImage& right, const ImageRect& extent,
                           StereoOverlayMode mode, double opacity);

  // The guides over the picture, in this order: grid (green, alpha 0.35, width 2, lines at
  // k/8 of the width and height for k = 1...7, stroked as one path), horizon line (yellow,
  // alpha 0.8, width 4, across the middle), centre cross (red, alpha 0.85, width 4, arms of
  // 0.08·min(W, H), one path). Each stroke is blended and kept at 8 bits before the next.
  static RGBAImage annotate(const RGBAImage& image, bool drawGrid, bool drawCenterCross, bool drawHorizonLine);

 private:
  static void writePNG(const RGBAImage& image, const StereoOverlayFrameOptions& options);
};

}  // namespace qm
