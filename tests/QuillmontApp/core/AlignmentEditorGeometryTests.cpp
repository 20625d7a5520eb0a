// The alignment editor's arithmetic: the drag with its threshold and zoom, the pan mode, the
// loupe's mapping and the bounds of the values.

#include <gtest/gtest.h>

#include <cmath>

#include "QuillmontApp/core/AlignDragMode.hpp"
#include "QuillmontApp/core/AlignmentDragGesture.hpp"
#include "QuillmontApp/core/AlignmentLoupe.hpp"
#include "QuillmontApp/core/AlignmentValueBounds.hpp"

namespace qm {
namespace {

using Context = AlignmentDragGesture::Context;

TEST(AlignmentDragGesture, MovesLessThanTheThresholdNeverStartADrag) {
  AlignmentDragGesture drag;
  const Context context{.yawDeg = 1, .pitchDeg = 2, .side = 400};
  drag.press(100, 100);
  EXPECT_FALSE(drag.move(106, 107.9, context));  // 9.98 points away
  EXPECT_FALSE(drag.move(94, 92.1, context));
  EXPECT_FALSE(drag.dragging());
  // At 10 points it starts, and the translation counts from the press.
  const auto change = drag.move(106, 108, context);
  ASSERT_TRUE(change);
  EXPECT_TRUE(drag.dragging());
  EXPECT_DOUBLE_EQ(*change->yawDeg, 1 + 6.0 / 400 * 20);
  EXPECT_DOUBLE_EQ(*change->pitchDeg, 2 + 8.0 / 400 * 20);
  drag.release();
  EXPECT_FALSE(drag.dragging());
  EXPECT_FALSE(drag.move(200, 200, context)) << "no press, no drag";
}

TEST(AlignmentDragGesture, AnglesComeFromTheBasesAndTheTotalTranslationScaledByZoom) {
  struct Case {
    double zoom, dx, dy, yaw, pitch;
  };
  // side 500: a full side is 20 degrees at zoom 1, 5 at zoom 4.
  const Case cases[] = {
      {1, 500, 0, 20.5, -1},
      {1, -250, 125, -9.5, 4},
      {4, 500, 0, 5.5, -1},
      {4, -250, 125, -2.0, 0.25},
      {1, 5000, -5000, 45, -45},  // held within the bounds
  };
  for (const Case& c : cases) {
    AlignmentDragGesture drag;
    Context context{.yawDeg = 0.5, .pitchDeg = -1, .side = 500, .zoom = c.zoom};
    drag.press(10, 10);
    ASSERT_TRUE(drag.move(30, 10, context));
    // The model's values change under the drag; the bases taken at its start still count.
    context.yawDeg = 99;
    context.pitchDeg = 99;
    const auto change = drag.move(10 + c.dx, 10 + c.dy, context);
    ASSERT_TRUE(change);
    EXPECT_NEAR(*change->yawDeg, c.yaw, 1e-12) << c.zoom << " " << c.dx;
    EXPECT_NEAR(*change->pitchDeg, c.pitch, 1e-12) << c.zoom << " " << c.dy;
    EXPECT_FALSE(change->panX);
  }
}

TEST(AlignmentDragGesture, PanModeMovesTheViewOnly) {
  AlignmentDragGesture drag;
  Context context{.yawDeg = 3, .pitchDeg = 4, .panX = 20, .panY = -10, .side = 500, .zoom = 4,
                  .mode = AlignDragMode::pan};
  drag.press(0, 0);
  ASSERT_TRUE(drag.move(0, 12, context));
  context.panX = 1000;  // already moved by the first change
  const auto change = drag.move(-30, 40, context);
  ASSERT_TRUE(change);
  EXPECT_EQ(*change->panX, -10);
  EXPECT_EQ(*change->panY, 30);
  EXPECT_FALSE(change->yawDeg);
  EXPECT_FALSE(change->pitchDeg);
}

TEST(AlignmentLoupe, MapsThePointerBackThroughZoomAndPan) {
  struct Case {
    double px, py, zoom, panX, panY, u, v;
  };
  // A 800 x 600 area.
  const Case cases[] = {
      {400, 300, 1, 0, 0, 400, 300},
      {100, 50, 1, 0, 0, 100, 50},
      {600, 400, 2, 0, 0, 500, 350},
      {600, 400, 2, 100, -50, 450, 375},
      {0, 0, 8, 0, 0, 350, 262.5},
  };
  for (const Case& c : cases) {
    const AlignmentLoupe loupe = AlignmentLoupe::at(c.px, c.py, 800, 600, c.zoom, c.panX, c.panY);
    EXPECT_DOUBLE_EQ(loupe.u, c.u);
    EXPECT_DOUBLE_EQ(loupe.v, c.v);
    // The mapped point lands at the loupe's centre at six times the fitted size.
    EXPECT_DOUBLE_EQ(loupe.contentOffsetX() + 6 * loupe.u, 100);
    EXPECT_DOUBLE_EQ(loupe.contentOffsetY() + 6 * loupe.v, 100);
  }
}

TEST(AlignmentValueBounds, AnglesWithin45DegreesAndScaleWithinHalfAndTwo) {
  EXPECT_EQ(AlignmentValueBounds::angle(12.5), 12.5);
  EXPECT_EQ(AlignmentValueBounds::angle(-80), -45);
  EXPECT_EQ(AlignmentValueBounds::angle(45.0001), 45);
  EXPECT_EQ(AlignmentValueBounds::angle(std::nan("")), 0);
  EXPECT_EQ(AlignmentValueBounds::fovScale(1.01), 1.01);
  EXPECT_EQ(AlignmentValueBounds::fovScale(0.1), 0.5);
  EXPECT_EQ(AlignmentValueBounds::fovScale(7), 2);
  EXPECT_EQ(AlignmentValueBounds::fovScale(std::nan("")), 1);
}

TEST(AlignDragMode, RawValues) {
  EXPECT_EQ(rawValue(AlignDragMode::align), "align");
  EXPECT_EQ(rawValue(AlignDragMode::pan), "pan");
  EXPECT_EQ(kAllAlignDragModes.size(), 2u);
}

}  // namespace
}  // namespace qm
