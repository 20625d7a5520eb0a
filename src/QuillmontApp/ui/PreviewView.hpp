#pragma once
// The top of the window's right pane: the selected clip's name, its picture, the time slider,
// the playhead with the in and out points and their buttons, and the action row (play/pause,
// "Live Stabilized", "Add Segment to Queue", "Align Stereo…"). While the live preview is on and
// its timeline exists, the picture is the live stabilized preview instead of the player's. The
// stereo alignment editor is shown window-modal while the model's showAlignment is true.
//
// The view keeps no state: it shows the model's playhead, range and selection, and a user's
// action is one call of the model (a slider move seeks the player through the model).

#include <QPointer>
#include <QWidget>

#include "QuillmontApp/model/AppModel.hpp"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QStackedLayout;
class QToolButton;

namespace qm {

class AlignmentEditorDialog;
class ElidedLabel;
class LivePreviewView;

class PreviewView : public QWidget {
  Q_OBJECT
 public:
  // Slider positions per second: the media layer's timescale.
  static constexpr int kSliderTicksPerSecond = 600;

  explicit PreviewView(AppModel& model, QWidget* parent = nullptr);

  // The live stabilized preview (its frame tap goes to the player) and the open alignment
  // editor (null while closed).
  LivePreviewView* livePreview() const { return live_; }
  AlignmentEditorDialog* alignmentEditor() const;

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
  void showLivePreview();
  void showAlignmentEditor();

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
  QPushButton* liveButton_ = nullptr;
  QPushButton* addSegment_ = nullptr;
  QPushButton* alignStereo_ = nullptr;
  QWidget* playerPicture_ = nullptr;  // the player's own picture
  LivePreviewView* live_ = nullptr;
  QPointer<AlignmentEditorDialog> alignmentEditor_;
};

}  // namespace qm
