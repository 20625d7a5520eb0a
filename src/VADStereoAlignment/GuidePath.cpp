#include "VADStereoAlignment/GuidePath.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace qm {

namespace {

struct Box {
  double x0, y0, x1, y1;  // x0 <= x1, y0 <= y1
};

// Area of the union of boxes (all inside one pixel), by sweeping the distinct x edges and
// merging the y intervals of each slab.
double unionArea(const std::vector<Box>& boxes) {
  std::vector<double> xs;
  for (const Box& b : boxes) {
    xs.push_back(b.x0);
    xs.push_back(b.x1);
  }
  std::sort(xs.begin(), xs.end());
  double area = 0;
  std::vector<std::pair<double, double>> spans;
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    const double a = xs[i], b = xs[i + 1];
    if (!(b > a)) continue;
    spans.clear();
    for (const Box& box : boxes)
      if (box.x0 <= a && box.x1 >= b) spans.emplace_back(box.y0, box.y1);
    std::sort(spans.begin(), spans.end());
    double covered = 0, end = -1e300;
    for (const auto& [s, e] : spans) {
      const double from = std::max(s, end);
      if (e > from) covered += e - from;
      end = std::max(end, e);
    }
    area += covered * (b - a);
  }
  return area;
}

}  // namespace

void GuidePath::addLine(double x0, double y0, double x1, double y1) {
  if (x0 != x1 && y0 != y1) throw std::invalid_argument("GuidePath: only horizontal and vertical lines");
  segments_.push_back({x0, y0, x1, y1});
}

void GuidePath::stroke(RGBAImage& picture, double lineWidth, double red, double green, double blue,
                       double alpha) const {
  const int width = picture.width(), height = picture.height();
  if (picture.empty() || !(lineWidth > 0) || !(alpha > 0)) return;
  const double half = lineWidth / 2;
  std::vector<Box> boxes;
  for (const Segment& s : segments_) {
    // Butt caps: the rectangle ends where the segment ends.
    if (s.y0 == s.y1 && s.x0 != s.x1)
      boxes.push_back({std::min(s.x0, s.x1), s.y0 - half, std::max(s.x0, s.x1), s.y0 + half});
    else if (s.x0 == s.x1 && s.y0 != s.y1)
      boxes.push_back({s.x0 - half, std::min(s.y0, s.y1), s.x0 + half, std::max(s.y0, s.y1)});
  }

  // Pixels any box reaches, each visited once.
  std::vector<unsigned char> touched(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  auto clampColumn = [width](double v) { return static_cast<int>(std::clamp(v, 0.0, double(width))); };
  auto clampY = [height](double v) { return static_cast<int>(std::clamp(v, 0.0, double(height))); };
  for (const Box& b : boxes) {
    const int c0 = clampColumn(std::floor(b.x0)), c1 = clampColumn(std::ceil(b.x1));
    const int y0 = clampY(std::floor(b.y0)), y1 = clampY(std::ceil(b.y1));
    for (int y = y0; y < y1; ++y) {
      const int row = height - 1 - y;
      for (int c = c0; c < c1; ++c) touched[static_cast<std::size_t>(row) * width + c] = 1;
    }
  }

  std::vector<Box> inside;
  for (int row = 0; row < height; ++row) {
    const double py0 = height - 1 - row, py1 = py0 + 1;
    for (int c = 0; c < width; ++c) {
      if (!touched[static_cast<std::size_t>(row) * width + c]) continue;
      inside.clear();
      for (const Box& b : boxes) {
        const Box clipped{std::max(b.x0, double(c)), std::max(b.y0, py0), std::min(b.x1, c + 1.0), std::min(b.y1, py1)};
        if (clipped.x1 > clipped.x0 && clipped.y1 > clipped.y0) inside.push_back(clipped);
      }
      const double a = std::min(alpha, 1.0) * std::min(unionArea(inside), 1.0);
      if (a <= 0) continue;
      RGBAImage::Pixel& p = picture.pixel(c, row);
      const double colour[4] = {red, green, blue, 1.0};
      for (std::size_t i = 0; i < 4; ++i) p[i] = static_cast<float>(colour[i] * a + p[i] * (1 - a));
    }
  }
}

}  // namespace qm
