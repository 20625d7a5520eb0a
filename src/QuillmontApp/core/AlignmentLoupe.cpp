#include "QuillmontApp/core/AlignmentLoupe.hpp"

namespace qm {

AlignmentLoupe AlignmentLoupe::at(double pointerX, double pointerY, double width, double height, double zoom,
                                  double panX, double panY) {
  const double z = zoom > 0 ? zoom : 1.0;
  AlignmentLoupe loupe;
  loupe.u = width / 2 + (pointerX - width / 2 - panX) / z;
  loupe.v = height / 2 + (pointerY - height / 2 - panY) / z;
  return loupe;
}

}  // namespace qm
