#pragma once
// The alignment editor's magnifier: a 200-point circle at the picture area's top-right corner
// showing the eye stack at six times its fitted size around the point under the pointer,
// whatever the view's zoom and pan.

namespace qm {

struct AlignmentLoupe {
  static constexpr double kDiameter = 200.0;
  static constexpr double kMagnification = 6.0;
  static constexpr double kMargin = 10.0;

  // The point of the unzoomed, unpanned eye stack (framed to the area's size) under the
  // pointer at (pointerX, pointerY) of an area of width x height shown at `zoom` about its
  // centre and moved by (panX, panY).
  double u = 0, v = 0;

  static AlignmentLoupe at(double pointerX, double pointerY, double width, double height, double zoom, double panX,
                           double panY);

  // Where the eye stack's top-left corner goes inside the loupe's square so that (u, v)
  // lands at its centre, after the stack is scaled by kMagnification about that corner.
  double contentOffsetX() const { return kDiameter / 2 - kMagnification * u; }
  double contentOffsetY() const { return kDiameter / 2 - kMagnification * v; }
};

}  // namespace qm
