#pragma once
// The state mark of a queue row: a grey clock (queued), a busy indicator (running), a green
// check in a circle (done) or a red octagon with a cross (failed).

#include <QWidget>

#include "QuillmontApp/core/QueueItem.hpp"

class QProgressBar;

namespace qm {

class QueueStatusIcon : public QWidget {
  Q_OBJECT
 public:
  explicit QueueStatusIcon(QWidget* parent = nullptr);
  void setState(QueueItem::State state);
  QueueItem::State state() const { return state_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QueueItem::State state_ = QueueItem::State::queued;
  QProgressBar* busy_;
};

}  // namespace qm
