#include "QuillmontApp/ui/AlignmentCanvas.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "QuillmontApp/core/AlignmentLoupe.hpp"
#include "QuillmontApp/core/AspectFitRect.hpp"
#include "QuillmontApp/ui/SettingsFormRows.hpp"

namespace qm {
namespace {

constexpr double kBusyPadding = 8;

QRectF fitted(const QImage& image, const QSizeF& area) {
  const AspectFitRect r = AspectFitRect::fit(image.width(), image.height(), area.width(), area.height());
  return {r.x, r.y, r.width, r.height};
}

// One eye into a black layer, tinted by `tint` (multiplied) unless it is white.
QImage eyeLayer(const QImage& eye, const QSize& size, const QTransform& transform, const QSizeF& area,
                const QColor& tint) {
  QImage layer(size, QImage::Format_RGB32);
  layer.fill(Qt::black);
  if (eye.isNull()) return layer;
  QPainter p(&layer);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setTransform(transform);
  p.drawImage(fitted(eye, area), eye);
  if (tint != Qt::white) {
    p.resetTransform();
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.fillRect(layer.rect(), tint);
  }
  return layer;
}

}  // namespace

AlignmentCanvas::AlignmentCanvas(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("alignmentCanvas"));
  setMinimumHeight(kMinimumHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

void AlignmentCanvas::setImages(const QImage& left, const QImage& right) {
  left_ = left;
  right_ = right;
  update();
}

void AlignmentCanvas::setAnaglyph(bool on) {
  if (anaglyph_ == on) return;
  anaglyph_ = on;
  update();
}

void AlignmentCanvas::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  update();
}

void AlignmentCanvas::setShowLoupe(bool on) {
  if (showLoupe_ == on) return;
  showLoupe_ = on;
  update();
}

void AlignmentCanvas::setDragMode(AlignDragMode mode) { dragMode_ = mode; }

void AlignmentCanvas::setAngles(double yawDeg, double pitchDeg) {
  yawDeg_ = yawDeg;
  pitchDeg_ = pitchDeg;
}

void AlignmentCanvas::setZoom(double zoom) {
  const double z = std::clamp(std::isnan(zoom) ? kMinZoom : zoom, kMinZoom, kMaxZoom);
  if (z == zoom_) return;
  zoom_ = z;
  update();
  emit viewChanged();
}

void AlignmentCanvas::fit() {
  zoom_ = 1;
  panX_ = 0;
  panY_ = 0;
  update();
  emit viewChanged();
}

// Stack coordinates (the unzoomed area) to area coordinates: zoom about the centre, then pan.
QTransform AlignmentCanvas::viewTransform() const {
  const double w = width(), h = height();
  QTransform t;
  t.translate(w / 2 + panX_, h / 2 + panY_);
  t.scale(zoom_, zoom_);
  t.translate(-w / 2, -h / 2);
  return t;
}

QImage AlignmentCanvas::renderStack(const QTransform& stackToArea, const QRectF& target) const {
  const QSize size = target.size().toSize();
  QTransform toLayer = stackToArea;
  toLayer *= QTransform::fromTranslate(-target.x(), -target.y());
  const QSizeF area(width(), height());
  if (anaglyph_) {
    // Red left plus cyan right, added.
    QImage out = eyeLayer(left_, size, toLayer, area, QColor(255, 0, 0));
    const QImage cyan = eyeLayer(right_, size, toLayer, area, QColor(0, 255, 255));
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.drawImage(0, 0, cyan);
    return out;
  }
  QImage out = eyeLayer(left_, size, toLayer, area, Qt::white);
  if (!right_.isNull()) {
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(toLayer);
    p.setOpacity(0.5);
    p.drawImage(fitted(right_, area), right_);
  }
  return out;
}

void AlignmentCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, renderStack(viewTransform(), QRectF(rect())));
  if (loupeShown()) paintLoupe(painter);
  if (busy_) paintBusy(painter);
}

QRectF AlignmentCanvas::loupeRect() const {
  const double d = AlignmentLoupe::kDiameter, m = AlignmentLoupe::kMargin;
  return {width() - m - d, m, d, d};
}

void AlignmentCanvas::paintLoupe(QPainter& painter) const {
  const QRectF r = loupeRect();
  const AlignmentLoupe loupe = AlignmentLoupe::at(hover_->x(), hover_->y(), width(), height(), zoom_, panX_, panY_);
  // The stack scaled by the magnification about its top-left corner, then moved so that the
  // point under the pointer lands at the loupe's centre.
  QTransform t;
  t.translate(r.x() + loupe.contentOffsetX(), r.y() + loupe.contentOffsetY());
  t.scale(AlignmentLoupe::kMagnification, AlignmentLoupe::kMagnification);
  const QImage content = renderStack(t, r);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(r);
  painter.setClipPath(circle);
  painter.drawImage(r.topLeft(), content);
  painter.setClipping(false);
  QColor outline(Qt::white);
  outline.setAlphaF(0.7f);
  painter.setPen(QPen(outline, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(r);
  QColor cross(Qt::yellow);
  cross.setAlphaF(0.7f);
  const QPointF c = r.center();
  painter.fillRect(QRectF(c.x() - 0.5, c.y() - 8, 1, 16), cross);
  painter.fillRect(QRectF(c.x() - 8, c.y() - 0.5, 16, 1), cross);
  painter.restore();
}

void AlignmentCanvas::paintBusy(QPainter& painter) const {
  painter.save();
  painter.setPen(Qt::white);
  const QString text = uiText("正在渲染左右眼…", "Rendering eyes…");
  const QRectF area = QRectF(rect()).adjusted(kBusyPadding, kBusyPadding, -kBusyPadding, -kBusyPadding);
  painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, text);
  painter.restore();
}

void AlignmentCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  drag_.press(event->position().x(), event->position().y());
}

void AlignmentCanvas::mouseMoveEvent(QMouseEvent* event) {
  hover_ = event->position();
  if (drag_.pressed()) {
    const AlignmentDragGesture::Context context{
        .yawDeg = yawDeg_, .pitchDeg = pitchDeg_, .panX = panX_, .panY = panY_, .side = side(), .zoom = zoom_,
        .mode = dragMode_};
    if (const auto change = drag_.move(event->position().x(), event->position().y(), context)) {
      if (change->panX) {
        panX_ = *change->panX;
        panY_ = *change->panY;
        emit viewChanged();
      } else {
        yawDeg_ = *change->yawDeg;
        pitchDeg_ = *change->pitchDeg;
        emit anglesDragged(yawDeg_, pitchDeg_);
      }
    }
  }
  update();
}

void AlignmentCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) drag_.release();
  QWidget::mouseReleaseEvent(event);
}

void AlignmentCanvas::leaveEvent(QEvent* event) {
  hover_.reset();
  update();
  QWidget::leaveEvent(event);
}

}  // namespace qm
