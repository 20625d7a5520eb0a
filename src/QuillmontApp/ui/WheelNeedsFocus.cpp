#include "QuillmontApp/ui/WheelNeedsFocus.hpp"

#include <QEvent>
#include <QWidget>

namespace qm {

void WheelNeedsFocus::apply(QWidget* control) {
  // Clicks and the Tab key still give the focus; the wheel no longer does.
  control->setFocusPolicy(Qt::StrongFocus);
  control->installEventFilter(new WheelNeedsFocus(control));
}

bool WheelNeedsFocus::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus()) return false;
  // Kept from the control but left unaccepted: Qt offers the turn to the control's parent next,
  // up to the scroll area that holds it.
  event->ignore();
  return true;
}

}  // namespace qm
