#pragma once
// Shows the player's current frame, scaled to fit the widget with its aspect ratio kept and
// centred on black; black alone while there is no frame. Repaints when the player shows a new
// frame.

#include <QWidget>

namespace qm {

class Player;

class VideoSurface : public QWidget {
  Q_OBJECT

 public:
  // `player` must outlive the widget.
  explicit VideoSurface(Player& player, QWidget* parent = nullptr);

  // Where a picture of `pictureSize` is drawn inside `area`: as large as fits, centred.
  static QRectF fittedRect(const QSizeF& pictureSize, const QRectF& area);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Player& player_;
};

}  // namespace qm
