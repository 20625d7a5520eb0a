#pragma once
// A smooth, seeded colour texture defined at every point of the plane, so that a picture of
// it seen through any geometric map can be rendered exactly (no resampling of pixels). Used
// where a test needs two views of one scene that differ by a known transform.

#include <functional>
#include <random>
#include <vector>

#include "VADCore/PixelBuffer.hpp"

namespace qm::testkit {

class SmoothTexture {
 public:
  // Sums of a few plane waves per channel, wavelengths between 16 and 40 pixels, values
  // within 0.1...0.9.
  explicit SmoothTexture(unsigned seed);

  // Colour (0...1) at a point in y-down pixel coordinates.
  void rgb(double x, double y, double out[3]) const;

  // 'BGRA', opaque: pixel (c, r) shows the texture at where(c + 0.5, r + 0.5) (identity when
  // `where` is empty).
  using Map = std::function<void(double x, double y, double& u, double& v)>;
  PixelBuffer picture(int width, int height, const Map& where = {}) const;

 private:
  struct Wave {
    double fx, fy, phase, amplitude;
  };
  std::vector<Wave> waves_[3];
};

}  // namespace qm::testkit
