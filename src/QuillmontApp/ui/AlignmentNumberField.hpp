#pragma once
// A number field of the alignment editor: three fraction digits in the user's locale, a
// stepper, a range it holds typed values to (a value past a bound becomes the bound), and a
// value committed only when the user is done typing: on Return or Enter, when the field loses
// the focus, or when the editor asks (commit()).
// The mouse wheel steps the value only while the field has the focus (WheelNeedsFocus).
//
// Return and Enter in the field commit the typed value and go no further: they do not press
// the dialog's default button, so a user who types a value and presses Return sees it applied
// and stays in the editor. Return outside a field saves.

#include <QDoubleSpinBox>

namespace qm {

class AlignmentNumberField : public QDoubleSpinBox {
  Q_OBJECT
 public:
  static constexpr int kDecimals = 3;
  static constexpr int kWidth = 90;

  AlignmentNumberField(double minimum, double maximum, double step, QWidget* parent = nullptr);

  // Takes the typed text as the value now (valueChanged follows when it differs).
  void commit();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace qm
