#pragma once
// A turn of the mouse wheel as the window system delivers it: a spontaneous wheel event at the
// middle of the widget under the pointer, which Qt offers to that widget and, while nobody
// takes it, to each of its parents in turn.

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

namespace qm::uitest {

// `notches` > 0 turns the wheel away from the user (up), < 0 towards the user (down).
inline void turnWheel(QWidget* widget, int notches) {
  const QPointF at = QPointF(widget->rect().center());
  QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  QApplication::instance()->notify(widget, &wheel);
  QCoreApplication::processEvents();
}

}  // namespace qm::uitest
