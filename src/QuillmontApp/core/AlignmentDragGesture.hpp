#pragma once
// The alignment editor's drag on the picture, as arithmetic: a press, pointer moves and a
// release in, new yaw and pitch (align mode) or a new pan offset (pan mode) out.
//
// A drag starts only once the pointer is kDragThreshold points away from where it was
// pressed; from then on every move is computed from the values at the press and the total
// translation since the press, never from the previous move. Dragging across the full shorter
// side of the picture area at zoom 1 turns the right eye by 20 degrees (right raises yaw, down
// raises pitch, as screen y grows downward); at zoom z the same drag turns it 1/z as far. The
// angles stay within AlignmentValueBounds.
//
//   AlignmentDragGesture drag;
//   drag.press(x, y);
//   if (auto change = drag.move(x2, y2, {yaw, pitch, panX, panY, side, zoom, mode})) apply(*change);
//   drag.release();

#include <optional>

#include "QuillmontApp/core/AlignDragMode.hpp"

namespace qm {

class AlignmentDragGesture {
 public:
  static constexpr double kDragThreshold = 10.0;  // points
  static constexpr double kDegreesPerSide = 20.0;

  // What the drag acts on, read at every move (the bases are taken at the first one).
  struct Context {
    double yawDeg = 0, pitchDeg = 0;  // the model's values now
    double panX = 0, panY = 0;        // the view's offset now, points
    double side = 1;                  // the shorter side of the picture area, points
    double zoom = 1;
    AlignDragMode mode = AlignDragMode::align;
  };
  // The result of one move: the angles in align mode, the pan offset in pan mode.
  struct Change {
    std::optional<double> yawDeg, pitchDeg;
    std::optional<double> panX, panY;
  };

  void press(double x, double y);
  // Nothing until the drag has started (or without a press).
  std::optional<Change> move(double x, double y, const Context& context);
  void release();

  bool pressed() const { return pressed_; }
  bool dragging() const { return dragging_; }

 private:
  bool pressed_ = false;
  bool dragging_ = false;
  double startX_ = 0, startY_ = 0;
  double dragBaseX_ = 0, dragBaseY_ = 0;  // yaw and pitch when the drag began
  double panBaseX_ = 0, panBaseY_ = 0;
};

}  // namespace qm
