#pragma once
// The alignment editor's picture area: the left eye with the right eye on top, at 50 % opacity
// or, as an anaglyph, the left in red plus the right in cyan; zoomed about the centre and
// panned; a drag moves the right eye (yaw and pitch) or pans the view; a magnifier follows the
// pointer at the top-right corner; "Rendering eyes…" shows at the top left while the model
// renders.
//
// The canvas keeps only view state (zoom, pan, drag mode, loupe, pointer). The angles it drags
// come from and go to its owner: it is told the current ones (setAngles) and asks for new ones
// (anglesDragged).

#include <QImage>
#include <QWidget>
#include <optional>

#include "QuillmontApp/core/AlignDragMode.hpp"
#include "QuillmontApp/core/AlignmentDragGesture.hpp"

namespace qm {

class AlignmentCanvas : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinimumHeight = 360;
  static constexpr double kMinZoom = 1.0;
  static constexpr double kMaxZoom = 8.0;

  explicit AlignmentCanvas(QWidget* parent = nullptr);

  void setImages(const QImage& left, const QImage& right);
  void setAnaglyph(bool on);
  void setBusy(bool busy);
  void setShowLoupe(bool on);
  void setDragMode(AlignDragMode mode);
  void setAngles(double yawDeg, double pitchDeg);
  // Held within kMinZoom ... kMaxZoom.
  void setZoom(double zoom);
  // Zoom 1, no pan; the angles stay.
  void fit();

  double zoom() const { return zoom_; }
  double panX() const { return panX_; }
  double panY() const { return panY_; }
  AlignDragMode dragMode() const { return dragMode_; }
  bool showLoupe() const { return showLoupe_; }
  bool busy() const { return busy_; }
  const std::optional<QPointF>& hoverPoint() const { return hover_; }
  // The shorter side of the area: a drag across it at zoom 1 turns the eye 20 degrees.
  double side() const { return std::min(width(), height()); }
  // Whether the loupe is drawn now, and where.
  bool loupeShown() const { return showLoupe_ && hover_.has_value(); }
  QRectF loupeRect() const;

 signals:
  void anglesDragged(double yawDeg, double pitchDeg);
  void viewChanged();  // zoom or pan

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // The eye stack framed to the area, drawn through `stackToArea`, as the picture of the
  // area's rectangle `target`.
  QImage renderStack(const QTransform& stackToArea, const QRectF& target) const;
  QTransform viewTransform() const;
  void paintLoupe(QPainter& painter) const;
  void paintBusy(QPainter& painter) const;

  QImage left_, right_;
  bool anaglyph_ = true;
  bool busy_ = false;
  bool showLoupe_ = true;
  AlignDragMode dragMode_ = AlignDragMode::align;
  double yawDeg_ = 0, pitchDeg_ = 0;
  double zoom_ = 1;
  double panX_ = 0, panY_ = 0;
  std::optional<QPointF> hover_;
  AlignmentDragGesture drag_;
};

}  // namespace qm
