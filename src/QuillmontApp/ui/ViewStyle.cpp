#include "QuillmontApp/ui/ViewStyle.hpp"

#include <QFontDatabase>
#include <QWidget>

namespace qm::ViewStyle {

QFont headlineFont(QFont base) {
  base.setBold(true);
  return base;
}

QFont captionFont(QFont base, bool smaller) {
  base.setPointSizeF(base.pointSizeF() * (smaller ? 0.78 : 0.85));
  return base;
}

QFont footnoteFont(QFont base) {
  base.setPointSizeF(base.pointSizeF() * 0.9);
  return base;
}

// Qt 6.4 cannot ask a proportional font for its tabular digits: the fixed-width font at the
// same size keeps changing times from jumping.
QFont monospacedDigits(QFont base) {
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPointSizeF(base.pointSizeF());
  fixed.setBold(base.bold());
  return fixed;
}

void makeSecondary(QWidget* widget) { widget->setForegroundRole(QPalette::PlaceholderText); }

QColor errorRed() { return QColor(217, 48, 37); }

void makeErrorText(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, errorRed());
  widget->setPalette(palette);
  // Named outright: without a role of its own a widget draws its text in the role that goes
  // with its parent's background, and inside a list that is Text (on Base), not WindowText.
  widget->setForegroundRole(QPalette::WindowText);
}

QIcon icon(const QWidget* widget, const char* themeName, QStyle::StandardPixmap fallback) {
  const QIcon themed = QIcon::fromTheme(QString::fromLatin1(themeName));
  return themed.isNull() ? widget->style()->standardIcon(fallback) : themed;
}

}  // namespace qm::ViewStyle
