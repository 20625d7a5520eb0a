#include "QuillmontApp/core/AlignmentDragGesture.hpp"

#include <cmath>

#include "QuillmontApp/core/AlignmentValueBounds.hpp"

namespace qm {

void AlignmentDragGesture::press(double x, double y) {
  pressed_ = true;
  dragging_ = false;
  startX_ = x;
  startY_ = y;
}

std::optional<AlignmentDragGesture::Change> AlignmentDragGesture::move(double x, double y, const Context& context) {
  if (!pressed_) return std::nullopt;
  const double tx = x - startX_;
  const double ty = y - startY_;
  if (!dragging_) {
    if (!(std::hypot(tx, ty) >= kDragThreshold)) return std::nullopt;
    dragging_ = true;
    dragBaseX_ = context.yawDeg;
    dragBaseY_ = context.pitchDeg;
    panBaseX_ = context.panX;
    panBaseY_ = context.panY;
  }
  Change change;
  if (context.mode == AlignDragMode::pan) {
    change.panX = panBaseX_ + tx;
    change.panY = panBaseY_ + ty;
    return change;
  }
  // A degenerate area or zoom moves nothing rather than producing infinities.
  if (!(context.side > 0) || !(context.zoom > 0)) return std::nullopt;
  change.yawDeg = AlignmentValueBounds::angle(dragBaseX_ + (tx / context.side) * kDegreesPerSide / context.zoom);
  change.pitchDeg = AlignmentValueBounds::angle(dragBaseY_ + (ty / context.side) * kDegreesPerSide / context.zoom);
  return change;
}

void AlignmentDragGesture::release() {
  pressed_ = false;
  dragging_ = false;
}

}  // namespace qm
