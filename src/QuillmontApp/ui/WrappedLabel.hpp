#pragma once
// A plain text of any length that wraps at word boundaries, and inside a word too long for a
// line of its own (a long file name in an error), so that every character shows at any width.
// It asks for the height its lines take at the width it is given, and for no more width than
// one letter.

#include <QLabel>

class QTextLayout;

namespace qm {

class WrappedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit WrappedLabel(QWidget* parent = nullptr);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Lays the text out in lines of `lineWidth` pixels; returns the height of the lines.
  qreal layOut(QTextLayout& layout, int lineWidth) const;
  int marginsWidth() const;
  int marginsHeight() const;
};

}  // namespace qm
