#pragma once
// 8-bit 4:2:0 YUV frames to 'BGRA' at their own size, giving the very bytes the scaler gives
// with the reader's flags (bilinear, accurate rounding, full chroma interpolation), several
// times faster: the scaler runs that case in plain C, a pixel at a time, which costs more than
// decoding the frame. Here each row is one pass of whole-row integer arithmetic that the
// compiler vectorizes, and rows run in parallel.
//
// The scaler's arithmetic for this case, reproduced exactly:
// - luma and chroma are widened to 15 bits, chroma interpolated across to every column with
//   the weights of its siting (1/2 and 1/2 for chroma on the even columns, 3/4 and 1/4 for
//   chroma between them), exact in integers;
// - down the picture, a row takes the nearer chroma row alone when its weight on the farther
//   one is under 1/2, else the average of the two (the scaler's shortcut for unscaled output),
//   where a filter that would reach past the top or bottom row is moved back onto the picture
//   with the weights kept on the rows they belong to;
// - the matrix and range of the frame in 13-bit fixed point, rounded as the scaler rounds
//   them, and the result clipped to 30 bits before its top 8 are kept.
// Frames with odd sides, sides under 8 or another chroma siting are left to the scaler.

#include "VADCore/PixelBuffer.hpp"

extern "C" {
#include <libavutil/frame.h>
}

namespace qm::media {

class YUV420ToBGRAConverter {
 public:
  // Whether frames of this format and size with chroma at (`chromaX`, `chromaY`) (in 1/256 of
  // a luma pixel, as avcodec_enum_to_chroma_pos gives it) are converted here.
  static bool handles(int pixelFormat, int width, int height, int chromaX, int chromaY);

  // `colourSpace`: an AVColorSpace, as the scaler's coefficient table takes it.
  YUV420ToBGRAConverter(int colourSpace, bool fullRange, int chromaX, int chromaY);

  // `frame` must be one that handles() accepts; `destination` a 'BGRA' picture of its size,
  // written whole (alpha 255).
  void convert(const AVFrame* frame, PixelBuffer& destination) const;

  // For pictures to look at (the player's and the live preview's, not the exports'): the
  // whole factor by which a `width` x `height` frame becomes `outputWidth` x `outputHeight`
  // (each side divided by it and rounded down to even), or 0 when there is none of at least 2.
  static int reductionFactor(int width, int height, int outputWidth, int outputHeight);

  // `destination` `factor` times smaller than `frame` (as reductionFactor() gives it), each
  // pixel converted from the average of its factor x factor block: a box filter, where the
  // scaler would take a longer path in plain C; not the scaler's bytes.
  void convertReduced(const AVFrame* frame, int factor, PixelBuffer& destination) const;

  // Likewise for a picture two thirds the size: whether each side of `outputWidth` x
  // `outputHeight` is two thirds of the frame's, rounded down to even.
  static bool reducesByThreeHalves(int width, int height, int outputWidth, int outputHeight);
  // Each 3 x 3 block becomes 2 x 2 pixels, each the average of the 1.5 x 1.5 pixels it covers,
  // with the chroma sample nearest its centre.
  void convertThreeHalves(const AVFrame* frame, PixelBuffer& destination) const;

 private:
  int yOffset_, yCoefficient_, vToR_, vToG_, uToG_, uToB_;
  bool chromaBetweenColumns_, chromaBetweenRows_;
};

}  // namespace qm::media
