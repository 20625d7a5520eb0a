#pragma once
// Re-projects one fisheye eye into a rectangle of a 'BGRA' picture on the CPU, for pictures
// that are looked at and not kept (the live preview). The exact mapping of the remap kernel
// (FisheyeERPRemapKernel::sourcePosition: the correction, the lens polynomial, an
// equirectangular patch or an equidistant fisheye disk) is worked out only at the corners of
// square cells of output pixels; inside a cell the source position is interpolated bilinearly
// between its corners. The mapping is smooth: at 8-pixel cells of a 1024 x 1024 preview the
// interpolated position is within a tenth of a source pixel of the exact one, and about two
// hundredths on average (a 207.7-degree lens, turned, from a 2048-pixel eye). A cell with a corner that has no
// picture, or near the edge of the lens's picture circle or of the source frame, is worked out
// pixel by pixel, so the black outside the picture falls where the exact mapping puts it.
//
// The lens math then costs a small part of what it costs per pixel, and the rest is four reads
// and a blend per pixel: a picture costs a fraction of the processor time of the exact
// renderers, which leaves the cores to the decoder that feeds the preview. Rows are spread
// over the processor's cores; the call returns when all are done. Exports use the exact
// renderers, never this one.

#include "VADCore/PixelBuffer.hpp"
#include "VADStabilization/StabilizationQuaternion.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderOptions.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderReport.hpp"
#include "ZIRUzadided/FisheyeERPPixelRendererError.hpp"

namespace qm {

class FisheyeERPMeshRenderer {
 public:
  static constexpr int kDefaultCellSize = 8;

  // cellSize: the side of a cell in output pixels, at least 1 (1 works out every pixel).
  explicit FisheyeERPMeshRenderer(int cellSize = kDefaultCellSize);

  int cellSize() const { return cellSize_; }

  // Writes max(16, outputWidth) x max(16, outputHeight) pixels at (destinationX, destinationY).
  // Pixels without a source sample are opaque black and counted; every written alpha is 255.
  // Throws FisheyeERPPixelRendererError (unsupportedPixelBuffer: a buffer is not 'BGRA' or is
  // empty; destinationOutOfBounds: the rectangle does not fit, nothing is written) and
  // std::invalid_argument when source and destination share memory.
  FisheyeERPPixelRenderReport renderBGRA(const PixelBuffer& source, PixelBuffer& destination, int destinationX,
                                         int destinationY, const FisheyeERPPixelRenderOptions& options,
                                         const StabilizationQuaternion& correction) const;

 private:
  int cellSize_;
};

}  // namespace qm
