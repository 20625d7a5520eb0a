#pragma once
// The top of the window's right pane: the selected clip's name, its picture, the time slider,
// the playhead with the in and out points and their buttons, and the action row (play/pause,
// "Add Segment to Queue").
//
// The view keeps no state: it shows the model's playhead, range and selection, and a user's
// action is one call of the model (a slider move seeks the player through the model).

#include <QWidget>

#include "QuillmontApp/model/AppModel.hpp"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QStackedLayout;
class QToolButton;

namespace qm {

class ElidedLabel;

class PreviewView : public QWidget {
  Q_OBJECT
 public:
  // Slider positions per second: the media layer's timescale.
  static constexpr int kSliderTicksPerSecond = 600;

  explicit PreviewView(AppModel& model, QWidget* parent = nullptr);

  // Puts a picture (the player's video surface, or the live preview) into the black picture
  // area; the last one put in is shown.
  void addPicture(QWidget* picture);
  void showPicture(QWidget* picture);
  // The action row: play/pause at index 0, "Add Segment to Queue" at index 1, then a stretch.
  // The live-preview switch goes in at index 1 and the alignment button after "Add Segment to
  // Queue", each enabled by its own rule.
  QHBoxLayout* actionRow() const { return actionRow_; }

  // Shows the model's state without writing anything back.
  void refresh();

  // The slider's range in seconds: the selected clip's duration, at least 0.1 s.
  double sliderRangeSeconds() const;

 private:
  QWidget* makePictureArea();
  QWidget* makeInOutRow();
  QWidget* makeActionRow();
  void showTimes();
  void showSlider();

  AppModel& model_;
  ElidedLabel* title_ = nullptr;
  QWidget* pictureArea_ = nullptr;
  QStackedLayout* pictures_ = nullptr;
  QSlider* slider_ = nullptr;
  QLabel* playhead_ = nullptr;
  QLabel* inPoint_ = nullptr;
  QLabel* outPoint_ = nullptr;
  QHBoxLayout* actionRow_ = nullptr;
  QToolButton* playPause_ = nullptr;
  QPushButton* addSegment_ = nullptr;
};

}  // namespace qm
