#pragma once
// Where a picture lands when it is shown whole, as large as it fits, centred in a view: the
// rest of the view is bars (black, in the views that use it).

namespace qm {

struct AspectFitRect {
  double x = 0, y = 0, width = 0, height = 0;

  // A picture of contentWidth x contentHeight in a view of boundsWidth x boundsHeight. Empty
  // content or bounds give an empty rectangle.
  static AspectFitRect fit(double contentWidth, double contentHeight, double boundsWidth, double boundsHeight);

  bool operator==(const AspectFitRect&) const = default;
};

}  // namespace qm
