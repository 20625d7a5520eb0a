#include "QuillmontApp/core/AspectFitRect.hpp"

#include <algorithm>

namespace qm {

AspectFitRect AspectFitRect::fit(double contentWidth, double contentHeight, double boundsWidth, double boundsHeight) {
  // The negated comparisons also turn NaN sizes away.
  if (!(contentWidth > 0 && contentHeight > 0 && boundsWidth > 0 && boundsHeight > 0)) return {};
  const double scale = std::min(boundsWidth / contentWidth, boundsHeight / contentHeight);
  const double width = contentWidth * scale;
  const double height = contentHeight * scale;
  return {(boundsWidth - width) * 0.5, (boundsHeight - height) * 0.5, width, height};
}

}  // namespace qm
