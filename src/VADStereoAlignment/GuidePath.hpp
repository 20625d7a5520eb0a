#pragma once
// Horizontal and vertical guide lines stroked over a picture, the way a vector path is
// stroked: every segment becomes a rectangle of the line width around it with butt caps, and
// the union of all rectangles of one path is painted once, each pixel with the share of its
// area that the union covers. So where two lines of one path cross, the crossing is blended
// once, not twice.
//
// Coordinates are those of the picture's y-up working space (origin at the bottom-left
// corner of a picture placed at the origin).

#include <vector>

#include "VADCore/RGBAImage.hpp"

namespace qm {

class GuidePath {
 public:
  // Throws std::invalid_argument for a segment that is neither horizontal nor vertical.
  void addLine(double x0, double y0, double x1, double y1);

  // Source-over blend of the colour (straight components 0...1) with alpha·coverage onto the
  // premultiplied picture.
  void stroke(RGBAImage& picture, double lineWidth, double red, double green, double blue, double alpha) const;

 private:
  struct Segment {
    double x0, y0, x1, y1;
  };
  std::vector<Segment> segments_;
};

}  // namespace qm
