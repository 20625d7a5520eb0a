#include "VADStereoAlignment/AutoStereoAlignmentSearch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "VADCore/ImageFile.hpp"
#include "VADStereoAlignment/AutoStereoAlignerError.hpp"

namespace qm {

namespace {

constexpr double kInvalidScore = -std::numeric_limits<double>::max();

int roundedSize(double value) {
  // value is at most the file's own size here; NaN and negatives give the floor of 1.
  if (!(value >= 1)) return 1;
  return static_cast<int>(std::lround(value));
}

// The 8-bit picture with its colours multiplied by alpha, as drawn into a premultiplied bitmap.
cv::Mat premultipliedBGRA(const PixelBuffer& bgra) {
  cv::Mat out(bgra.height(), bgra.width(), CV_8UC4);
  for (int y = 0; y < bgra.height(); ++y) {
    const std::uint8_t* p = bgra.row(y);
    std::uint8_t* q = out.ptr<std::uint8_t>(y);
    for (int x = 0; x < bgra.width() * 4; x += 4) {
      const int alpha = p[x + 3];
      for (int c = 0; c < 3; ++c) q[x + c] = static_cast<std::uint8_t>((p[x + c] * alpha + 127) / 255);
      q[x + 3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return out;
}

struct Region {
  double xFrom, xTo, yFrom, yTo, radius;
};

Region focusRegion(AutoStereoAlignmentFocus focus) {
  return focus == AutoStereoAlignmentFocus::balanced ? Region{0.1, 0.9, 0.2, 0.8, 0.47}
                                                     : Region{0.08, 0.82, 0.26, 0.61, 0.46};
}

}  // namespace

GrayImage GrayImage::load(const std::filesystem::path& path, int maxDimension) {
  PixelBuffer bgra;
  try {
    bgra = ImageFile::read(path);
  } catch (const ImageFileError&) {
    throw AutoStereoAlignerError::imageLoadFailed(path.string());
  }
  const int w = bgra.width(), h = bgra.height();
  const double quotient = static_cast<double>(maxDimension) / std::max(w, h);
  const double k = std::isnan(quotient) ? 1.0 : std::min(quotient, 1.0);
  GrayImage image;
  image.width = roundedSize(k * w);
  image.height = roundedSize(k * h);
  image.originalWidth = w;
  image.originalHeight = h;

  cv::Mat working = premultipliedBGRA(bgra);
  if (image.width != w || image.height != h) {
    cv::Mat scaled;
    cv::resize(working, scaled, cv::Size(image.width, image.height), 0, 0, cv::INTER_AREA);
    working = scaled;
  }
  image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  std::size_t i = 0;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* p = working.ptr<std::uint8_t>(y);
    for (int x = 0; x < image.width; ++x, p += 4)
      image.pixels[i++] = 0.299 * p[2] / 255.0 + 0.587 * p[1] / 255.0 + 0.114 * p[0] / 255.0;
  }
  return image;
}

std::vector<FeaturePoint> selectFeaturePoints(const GrayImage& image, int maxCount, AutoStereoAlignmentFocus focus) {
  const int W = image.width, H = image.height;
  const Region region = focusRegion(focus);
  const int x0 = std::max(static_cast<int>(std::lround(region.xFrom * W)), 1);
  const int x1 = std::min(static_cast<int>(std::lround(region.xTo * W)), W - 1);
  const int y0 = std::max(static_cast<int>(std::lround(region.yFrom * H)), 1);
  const int y1 = std::min(static_cast<int>(std::lround(region.yTo * H)), H - 1);
  const int m = std::min(W, H);
  const int stride = m >= 360 ? m / 180 : 2;
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
  const double maxRadius = region.radius * m;

  std::vector<FeaturePoint> points;
  for (int y = y0; y < y1; y += stride) {
    for (int x = x0; x < x1; x += stride) {
      if (std::hypot(x - cx, y - cy) > maxRadius) continue;
      const double v = image.at(x, y);
      if (!(v > 0.04)) continue;
      const double g =
          std::fabs(image.at(x + 1, y) - image.at(x - 1, y)) + std::fabs(image.at(x, y + 1) - image.at(x, y - 1));
      if (!(g > 0.01)) continue;
      points.push_back({double(x), double(y), v, g});
    }
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const FeaturePoint& a, const FeaturePoint& b) { return a.weight > b.weight; });
  points.resize(std::min(points.size(), static_cast<std::size_t>(std::max(maxCount, 0))));
  return points;
}

std::optional<std::vector<double>> strideValues(double a, double b, double step) {
  if (!(step > 0)) return std::vector<double>{a};
  const double limit = b + step / 2;
  if (!(a <= limit)) return std::vector<double>{};
  const double length = std::floor((limit - a) / step) + 1;
  if (!(length <= static_cast<double>(maxStrideValueCount))) return std::nullopt;
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(length) + 1);
  // Repeated sums may reach one value more or fewer than the quotient says; a step too small
  // to move the value is caught by the same bound.
  for (double v = a; v <= limit; v += step) {
    if (values.size() == maxStrideValueCount) return std::nullopt;
    values.push_back(v);
  }
  return values;
}

std::size_t requiredMatchedPoints(std::size_t pointCount) { return pointCount < 192 ? 64 : pointCount / 3; }

CandidateScore scoreCandidate(const GrayImage& right, const std::vector<FeaturePoint>& points, double tx, double ty,
                              double rollDeg, double scale) {
  const int W = right.width, H = right.height;
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
  const double theta = -rollDeg * std::numbers::pi / 180.0;
  const double a = std::cos(theta) / scale, b = std::sin(theta) / scale;
  std::size_t n = 0;
  double sumV = 0, sumQ = 0, sumVV = 0, sumQQ = 0, sumVQ = 0;
  for (const FeaturePoint& p : points) {
    const double dx = p.x - cx - tx, dy = p.y - cy - ty;
    const double sx = cx + a * dx - b * dy;
    const double sy = cy + b * dx + a * dy;
    if (!(sx >= 0 && sy >= 0 && sx < W - 1 && sy < H - 1)) continue;
    const int c0 = static_cast<int>(sx), r0 = static_cast<int>(sy);
    const double fx = sx - c0, fy = sy - r0;
    const double q = (1 - fy) * ((1 - fx) * right.at(c0, r0) + fx * right.at(c0 + 1, r0)) +
                     fy * ((1 - fx) * right.at(c0, r0 + 1) + fx * right.at(c0 + 1, r0 + 1));
    ++n;
    sumV += p.value;
    sumQ += q;
    sumVV += p.value * p.value;
    sumQQ += q * q;
    sumVQ += p.value * q;
  }
  const int matched = static_cast<int>(n);
  if (points.empty() || n < requiredMatchedPoints(points.size())) return {kInvalidScore, matched};
  const double count = static_cast<double>(n);
  const double cov = sumVQ - sumV * sumQ / count;
  const double varV = std::max(sumVV - sumV * sumV / count, 1e-12);
  const double varQ = std::max(sumQQ - sumQ * sumQ / count, 1e-12);
  return {cov / std::sqrt(varV * varQ), matched};
}

}  // namespace qm
