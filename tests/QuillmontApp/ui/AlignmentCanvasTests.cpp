// The alignment editor's picture area under the pointer: dragging the right eye (threshold,
// zoom), panning, the magnifier's mapping, and the two ways of stacking the eyes.

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "QuillmontApp/ui/AlignmentCanvas.hpp"

namespace qm {
namespace {

void send(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, w.mapToGlobal(at), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &event);
}

struct Canvas {
  AlignmentCanvas canvas;
  Canvas() {
    canvas.resize(800, 500);  // the shorter side: 500
    canvas.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&canvas));
  }
};

TEST(AlignmentCanvas, DragTurnsTheRightEyeAfterTenPointsScaledByZoom) {
  struct Case {
    double zoom;
    double dx, dy;
    double yaw, pitch;
  };
  const Case cases[] = {
      {1, 250, 0, 11, -2},     // half the side: 10 degrees
      {1, -125, 50, -4, 0},
      {4, 250, 0, 3.5, -2},    // a quarter as far at zoom 4
      {4, -125, 50, -0.25, -1.5},
  };
  for (const Case& c : cases) {
    Canvas f;
    f.canvas.setAngles(1, -2);
    f.canvas.setZoom(c.zoom);
    QSignalSpy dragged(&f.canvas, &AlignmentCanvas::anglesDragged);
    send(f.canvas, QEvent::MouseButtonPress, {300, 200});
    send(f.canvas, QEvent::MouseMove, {306, 207}, Qt::LeftButton);  // 9.2 points: not yet a drag
    EXPECT_EQ(dragged.count(), 0);
    send(f.canvas, QEvent::MouseMove, {300 + c.dx, 200 + c.dy}, Qt::LeftButton);
    send(f.canvas, QEvent::MouseButtonRelease, {300 + c.dx, 200 + c.dy}, Qt::NoButton);
    ASSERT_EQ(dragged.count(), 1) << c.zoom << " " << c.dx;
    EXPECT_NEAR(dragged.last().at(0).toDouble(), c.yaw, 1e-9) << c.zoom << " " << c.dx;
    EXPECT_NEAR(dragged.last().at(1).toDouble(), c.pitch, 1e-9) << c.zoom << " " << c.dy;
    EXPECT_EQ(f.canvas.panX(), 0);
  }
}

TEST(AlignmentCanvas, PanModeMovesTheViewAndNotTheEye) {
  Canvas f;
  f.canvas.setDragMode(AlignDragMode::pan);
  f.canvas.setZoom(3);
  QSignalSpy dragged(&f.canvas, &AlignmentCanvas::anglesDragged);
  send(f.canvas, QEvent::MouseButtonPress, {100, 100});
  send(f.canvas, QEvent::MouseMove, {140, 70}, Qt::LeftButton);
  send(f.canvas, QEvent::MouseButtonRelease, {140, 70}, Qt::NoButton);
  EXPECT_EQ(dragged.count(), 0);
  EXPECT_EQ(f.canvas.panX(), 40);
  EXPECT_EQ(f.canvas.panY(), -30);
  // A second drag continues from the pan where the first ended.
  send(f.canvas, QEvent::MouseButtonPress, {0, 0});
  send(f.canvas, QEvent::MouseMove, {0, 20}, Qt::LeftButton);
  EXPECT_EQ(f.canvas.panY(), -10);
  // "Fit" returns to zoom 1 and no pan.
  f.canvas.fit();
  EXPECT_EQ(f.canvas.zoom(), 1);
  EXPECT_EQ(f.canvas.panX(), 0);
  EXPECT_EQ(f.canvas.panY(), 0);
}

// Red grows to the right and green downwards across the picture, so a colour tells a place.
QImage gradient() {
  QImage image(256, 256, QImage::Format_RGB32);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) image.setPixel(x, y, qRgb(x, y, 0));
  return image;
}

TEST(AlignmentCanvas, LoupeShowsThePointUnderThePointerAtItsCentre) {
  Canvas f;
  f.canvas.setImages(gradient(), QImage());
  f.canvas.setAnaglyph(false);
  f.canvas.setZoom(2);
  f.canvas.setDragMode(AlignDragMode::pan);
  send(f.canvas, QEvent::MouseButtonPress, {400, 250});
  send(f.canvas, QEvent::MouseMove, {380, 270}, Qt::LeftButton);  // pan (-20, 20)
  send(f.canvas, QEvent::MouseButtonRelease, {380, 270}, Qt::NoButton);
  ASSERT_TRUE(f.canvas.loupeShown());
  const QImage shown = f.canvas.grab().toImage();
  // Pointer (380, 270) at zoom 2 and pan (-20, 20): stack point (400, 250), the picture's middle
  // (the 256-pixel picture fills 500 x 500 from x = 150).
  const QColor centre(shown.pixel(f.canvas.loupeRect().center().toPoint() + QPoint(2, 2)));
  EXPECT_NEAR(centre.red(), (400 - 150) * 256.0 / 500, 3);
  EXPECT_NEAR(centre.green(), 250 * 256.0 / 500, 3);
  // The pointer leaves: no loupe; the switch off: no loupe either.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&f.canvas, &leave);
  EXPECT_FALSE(f.canvas.loupeShown());
  send(f.canvas, QEvent::MouseMove, {380, 270}, Qt::NoButton);
  f.canvas.setShowLoupe(false);
  EXPECT_FALSE(f.canvas.loupeShown());
}

TEST(AlignmentCanvas, StacksTheRightEyeAtHalfOpacityOrAsAnAnaglyph) {
  Canvas f;
  QImage left(100, 100, QImage::Format_RGB32), right(100, 100, QImage::Format_RGB32);
  left.fill(qRgb(200, 100, 40));
  right.fill(qRgb(20, 60, 240));
  f.canvas.setImages(left, right);
  f.canvas.setShowLoupe(false);
  f.canvas.setAnaglyph(false);
  QColor c(f.canvas.grab().toImage().pixel(400, 250));
  EXPECT_NEAR(c.red(), 110, 2);
  EXPECT_NEAR(c.green(), 80, 2);
  EXPECT_NEAR(c.blue(), 140, 2);
  f.canvas.setAnaglyph(true);
  c = QColor(f.canvas.grab().toImage().pixel(400, 250));
  EXPECT_EQ(c.red(), 200);  // the left's red
  EXPECT_EQ(c.green(), 60); // the right's green and blue
  EXPECT_EQ(c.blue(), 240);
  EXPECT_EQ(QColor(f.canvas.grab().toImage().pixel(100, 250)), QColor(Qt::black)) << "outside the eyes";
  // With no right eye yet, the left alone and the busy text.
  f.canvas.setImages(left, QImage());
  f.canvas.setBusy(true);
  c = QColor(f.canvas.grab().toImage().pixel(400, 250));
  EXPECT_EQ(c.red(), 200);
  EXPECT_EQ(c.green(), 0);
}

}  // namespace
}  // namespace qm
