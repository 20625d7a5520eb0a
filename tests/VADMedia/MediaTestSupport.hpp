#pragma once
// Shared helpers of the media tests: a scratch folder, synthetic frames, PSNR and a probe of
// written files through libavformat.

#include <algorithm>
#include <cmath>
#include <vector>
#include <filesystem>
#include <random>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "VADCore/PixelBuffer.hpp"
#include "testkit/FolderNames.hpp"

namespace qm::mediatest {

struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("qm-media-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
  // Names in the folder (to see that no temporary file is left).
  std::vector<std::string> names() const { return testkit::namesIn(path); }
};

inline float frameCode(int index) { return static_cast<float>(0.1 + 0.03 * (index % 27)); }

// A smooth moving picture; the top-left 16 x 16 block is a grey level that names the frame.
inline PixelBuffer syntheticFrame(PixelFormat format, int w, int h, int index) {
  PixelBuffer b(format, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float rgba[4] = {static_cast<float>(0.5 + 0.35 * std::sin(x / 9.0 + index * 0.3)),
                       static_cast<float>(0.5 + 0.35 * std::cos(y / 11.0 - index * 0.2)),
                       static_cast<float>(0.15 + 0.7 * (x + y) / static_cast<double>(w + h)), 1.0f};
      if (x < 16 && y < 16) rgba[0] = rgba[1] = rgba[2] = frameCode(index);
      b.writeRGBA(x, y, rgba);
    }
  return b;
}

// Which frame a picture shows, from its top-left block (-1 when unclear).
inline int frameIndexOf(const PixelBuffer& b) {
  double sum = 0;
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) {
      float rgba[4];
      b.readRGBA(x, y, rgba);
      sum += rgba[1];
    }
  const double v = sum / 64.0;
  const double k = (v - 0.1) / 0.03;
  const long r = std::lround(k);
  return std::abs(k - static_cast<double>(r)) < 0.3 ? static_cast<int>(r) : -1;
}

// PSNR of RGB over the picture outside the frame-number block (whose hard grey edge is
// blurred by chroma subsampling whatever the bit rate).
inline double psnr(const PixelBuffer& a, const PixelBuffer& b) {
  double se = 0;
  long n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (x < 24 && y < 24) continue;
      float p[4], q[4];
      a.readRGBA(x, y, p);
      b.readRGBA(x, y, q);
      for (int c = 0; c < 3; ++c) {
        const double d = p[c] - q[c];
        se += d * d;
        ++n;
      }
    }
  const double mse = se / static_cast<double>(n);
  return mse <= 0 ? 200.0 : 10.0 * std::log10(1.0 / mse);
}

}  // namespace qm::mediatest
