#include "QuillmontApp/ui/AlignmentNumberField.hpp"

#include <QKeyEvent>

#include "QuillmontApp/ui/WheelNeedsFocus.hpp"

namespace qm {

AlignmentNumberField::AlignmentNumberField(double minimum, double maximum, double step, QWidget* parent)
    : QDoubleSpinBox(parent) {
  setDecimals(kDecimals);
  setRange(minimum, maximum);
  setSingleStep(step);
  setKeyboardTracking(false);  // a half-typed number is not a value yet
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  setFixedWidth(kWidth);
  WheelNeedsFocus::apply(this);
}

void AlignmentNumberField::commit() { interpretText(); }

void AlignmentNumberField::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    QDoubleSpinBox::keyPressEvent(event);  // interprets the text and selects it
    event->accept();                       // ... and keeps the key from the default button
    return;
  }
  QDoubleSpinBox::keyPressEvent(event);
}

}  // namespace qm
