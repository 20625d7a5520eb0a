#include "QuillmontApp/ui/WrappedLabel.hpp"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace qm {

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

qreal WrappedLabel::layOut(QTextLayout& layout, int lineWidth) const {
  QString shown = text();
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);  // the text's own line breaks
  layout.setText(shown);
  layout.setFont(font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  qreal y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(lineWidth, 1));
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}

int WrappedLabel::marginsWidth() const {
  const QMargins m = contentsMargins();
  return m.left() + m.right();
}

int WrappedLabel::marginsHeight() const {
  const QMargins m = contentsMargins();
  return m.top() + m.bottom();
}

int WrappedLabel::heightForWidth(int width) const {
  if (text().isEmpty()) return marginsHeight();
  QTextLayout layout;
  return static_cast<int>(std::ceil(layOut(layout, width - marginsWidth()))) + marginsHeight();
}

// As wide as QLabel would make the text, and as tall as its lines are at that width.
QSize WrappedLabel::sizeHint() const {
  const int width = QLabel::sizeHint().width();
  return {width, heightForWidth(width)};
}

QSize WrappedLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QLatin1Char('M')) + marginsWidth(),
          fontMetrics().height() + marginsHeight()};
}

void WrappedLabel::paintEvent(QPaintEvent*) {
  const QRect room = contentsRect();
  QTextLayout layout;
  layOut(layout, room.width());
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  layout.draw(&painter, room.topLeft());
}

}  // namespace qm
