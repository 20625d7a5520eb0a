#pragma once
// The few looks the window's views share: the headline and caption fonts, digits of equal
// width, the secondary text colour, and icons from the desktop theme with a built-in fallback.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QStyle>

class QWidget;

namespace qm::ViewStyle {

QFont headlineFont(QFont base);
// The caption font; `smaller` is the second, smaller caption size.
QFont captionFont(QFont base, bool smaller = false);
QFont footnoteFont(QFont base);
QFont monospacedDigits(QFont base);
// The secondary (dimmer) text colour.
void makeSecondary(QWidget* widget);
// The red of failures: error texts and the failed-job mark.
QColor errorRed();
// Text drawn in errorRed.
void makeErrorText(QWidget* widget);
// The desktop theme's icon `themeName`, else the style's `fallback`.
QIcon icon(const QWidget* widget, const char* themeName, QStyle::StandardPixmap fallback);

}  // namespace qm::ViewStyle
