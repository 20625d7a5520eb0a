#include "QuillmontApp/ui/QueueStatusIcon.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

#include "QuillmontApp/ui/ViewStyle.hpp"

namespace qm {
namespace {

constexpr int kSide = 18;

void paintClock(QPainter& p, const QRectF& box, const QColor& colour) {
  p.setPen(QPen(colour, 1.5));
  p.drawEllipse(box);
  const QPointF centre = box.center();
  p.drawLine(centre, centre + QPointF(0, -box.height() * 0.32));
  p.drawLine(centre, centre + QPointF(box.width() * 0.25, 0));
}

void paintCheck(QPainter& p, const QRectF& box) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(52, 168, 83));
  p.drawEllipse(box);
  QPainterPath tick;
  tick.moveTo(box.left() + box.width() * 0.27, box.top() + box.height() * 0.52);
  tick.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.69);
  tick.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.34);
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
}

void paintOctagon(QPainter& p, const QRectF& box) {
  QPolygonF octagon;
  const QPointF centre = box.center();
  const double radius = box.width() / 2 / std::cos(M_PI / 8);
  for (int i = 0; i < 8; ++i) {
    const double angle = M_PI / 8 + i * M_PI / 4;
    octagon << centre + QPointF(radius * 0.92 * std::cos(angle), radius * 0.92 * std::sin(angle));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(ViewStyle::errorRed());
  p.drawPolygon(octagon);
  const double arm = box.width() * 0.22;
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
  p.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
}

}  // namespace

QueueStatusIcon::QueueStatusIcon(QWidget* parent) : QWidget(parent), busy_(new QProgressBar(this)) {
  setObjectName(QStringLiteral("statusIcon"));
  setFixedSize(sizeHint());
  busy_->setObjectName(QStringLiteral("busyIndicator"));
  busy_->setRange(0, 0);  // indeterminate
  busy_->setTextVisible(false);
  busy_->setGeometry(0, kSide / 2 - 3, kSide, 6);
  busy_->hide();
}

QSize QueueStatusIcon::sizeHint() const { return {kSide, kSide}; }

void QueueStatusIcon::setState(QueueItem::State state) {
  state_ = state;
  busy_->setVisible(state == QueueItem::State::running);
  update();
}

void QueueStatusIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  switch (state_) {
    case QueueItem::State::queued:
      paintClock(p, box, palette().color(QPalette::PlaceholderText));
      break;
    case QueueItem::State::running:
      break;  // the busy indicator draws itself
    case QueueItem::State::done:
      paintCheck(p, box);
      break;
    case QueueItem::State::failed:
      paintOctagon(p, box);
      break;
  }
}

}  // namespace qm
