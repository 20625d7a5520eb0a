#pragma once
// Dense optical flow between two pictures of the same size, in pixels: the point p of `from`
// is seen at p + flow(p) in `to` (forward flow: previous to current, left to right). Every
// flow measurement of the program goes through here, with one fixed preset, so results are
// comparable across tools. Safe to call from several threads at once.

#include <cstdint>
#include <vector>

#include "VADCore/PixelBuffer.hpp"

namespace qm {

struct FlowField {
  int width = 0;
  int height = 0;
  // Interleaved (dx, dy) per pixel, rows top to bottom.
  std::vector<float> vectors;

  float dx(int x, int y) const { return vectors[2 * (std::size_t(y) * std::size_t(width) + std::size_t(x))]; }
  float dy(int x, int y) const { return vectors[2 * (std::size_t(y) * std::size_t(width) + std::size_t(x)) + 1]; }
};

class DenseOpticalFlow {
 public:
  // Pictures smaller than this on either side are refused (the pyramid needs room).
  static constexpr int minSide = 16;

  // Grey planes of `width` x `height` bytes with the given row strides.
  // Throws std::invalid_argument for unequal or too small sizes.
  static FlowField compute(const std::uint8_t* from, std::size_t fromStride, const std::uint8_t* to,
                           std::size_t toStride, int width, int height);
  // 'BGRA' pictures of equal size, turned to luma first.
  static FlowField compute(const PixelBuffer& from, const PixelBuffer& to);
  // The luma plane (BT.601 weights, as for grey conversion) of a 'BGRA' picture, tightly packed.
  static std::vector<std::uint8_t> luma(const PixelBuffer& picture);
};

}  // namespace qm
