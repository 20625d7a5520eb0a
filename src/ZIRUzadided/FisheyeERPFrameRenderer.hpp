#pragma once
// Turns one fisheye eye picture stored in a file into an equirectangular patch or an
// equidistant fisheye disk, on the CPU in double precision, and writes it as a PNG. It is the
// still-picture counterpart of the re-projection kernel: the same lens model (Kannala-Brandt
// polynomial normalized so that half the input field of view lands on radius min(W, H)/2, lens
// centre at ((W - 1)/2, (H - 1)/2) plus the offsets) and the same output directions, without
// the right-eye alignment and the rolling-shutter blend; instead it can rotate and mirror the
// source about the lens centre. The renderer holds no state; calls may run at the same time.
//
// Per output pixel: its direction d (+z forward, +x right, +y up), turned by the correction
// when one is given; θ = acos(dz); beyond half the input field of view the pixel is invalid.
// Otherwise the offset from the lens centre (dx, -dy)·r/sin θ with r = R·θd(θ)/θd(θmax) is
// mirrored, then rotated by sourceRotationDeg, and the source is sampled bilinearly there:
// a point not strictly inside [0, W - 1) x [0, H - 1) is invalid. Invalid pixels are opaque
// black and counted; valid ones carry the sampled colour with alpha 255.
//
// The source's colours are premultiplied by its alpha before sampling, so transparent parts
// of a source come out black; the output is always opaque.

#include <cstdint>

#include "VADCore/PixelBuffer.hpp"
#include "ZIRUzadided/FisheyeERPFrameOptions.hpp"
#include "ZIRUzadided/FisheyeERPFrameReport.hpp"
#include "ZIRUzadided/FisheyeERPFrameRendererError.hpp"

namespace qm {

class FisheyeERPFrameRenderer {
 public:
  FisheyeERPFrameRenderer() = default;

  // Loads options.inputURL, renders it and writes the PNG to options.outputURL (its folder is
  // created first; the file is replaced atomically). Throws FisheyeERPFrameRendererError
  // (imageLoadFailed before anything is written; imageWriteFailed with any earlier file at the
  // output path kept; also, before anything is read, for an output path that names the input
  // picture) and std::filesystem::filesystem_error when the folder cannot be made.
  FisheyeERPFrameReport render(const FisheyeERPFrameOptions& options) const;

  struct Picture {
    PixelBuffer pixels;  // 'BGRA', effectiveOutputWidth() x effectiveOutputHeight()
    std::uint64_t invalidPixelCount = 0;
  };
  // The re-projection alone, of a 'BGRA' source already in memory (the options' paths are not
  // used). Rows are spread over the processor's cores. Throws std::invalid_argument for an
  // empty or non-'BGRA' source.
  static Picture remap(const PixelBuffer& source, const FisheyeERPFrameOptions& options);
};

}  // namespace qm
