#pragma once
// Keeps the mouse wheel from changing a value control that the pointer merely passes over.
//
// A slider, a picker or a number stepper takes a turn of the wheel only while it has the focus,
// which the user gives it by clicking it or tabbing to it. Otherwise the turn goes on to the
// control's parents, so a form scrolls under the pointer instead of changing (and saving) the
// value that happens to be there. The wheel itself never gives such a control the focus.

#include <QObject>

class QWidget;

namespace qm {

class WheelNeedsFocus : public QObject {
  Q_OBJECT
 public:
  // Applies the rule to `control` for as long as it lives.
  static void apply(QWidget* control);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
};

}  // namespace qm
