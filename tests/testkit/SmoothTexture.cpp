#include "testkit/SmoothTexture.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace qm::testkit {

SmoothTexture::SmoothTexture(unsigned seed) {
  std::mt19937 random(seed);
  auto uniform = [&random](double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(random()) / static_cast<double>(std::mt19937::max()));
  };
  for (auto& channel : waves_) {
    for (int k = 0; k < 5; ++k) {
      const double wavelength = uniform(16, 40);
      const double angle = uniform(0, std::numbers::pi);
      const double f = 2 * std::numbers::pi / wavelength;
      channel.push_back({f * std::cos(angle), f * std::sin(angle), uniform(0, 2 * std::numbers::pi), 0.08});
    }
  }
}

void SmoothTexture::rgb(double x, double y, double out[3]) const {
  for (int c = 0; c < 3; ++c) {
    double v = 0.5;
    for (const Wave& w : waves_[c]) v += w.amplitude * std::sin(w.fx * x + w.fy * y + w.phase);
    out[c] = v;
  }
}

PixelBuffer SmoothTexture::picture(int width, int height, const Map& where) const {
  PixelBuffer buffer(PixelFormat::BGRA8, width, height);
  for (int r = 0; r < height; ++r) {
    std::uint8_t* p = buffer.row(r);
    for (int c = 0; c < width; ++c, p += 4) {
      double u = c + 0.5, v = r + 0.5;
      if (where) where(c + 0.5, r + 0.5, u, v);
      double colour[3];
      rgb(u, v, colour);
      p[0] = static_cast<std::uint8_t>(std::lround(colour[2] * 255));
      p[1] = static_cast<std::uint8_t>(std::lround(colour[1] * 255));
      p[2] = static_cast<std::uint8_t>(std::lround(colour[0] * 255));
      p[3] = 255;
    }
  }
  return buffer;
}

}  // namespace qm::testkit
