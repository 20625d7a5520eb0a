#pragma once
// The stereo alignment editor, shown window-modal over the main window while the model's
// showAlignment is true: the title row with the Loupe and Anaglyph switches, the picture
// area (AlignmentCanvas), the drag mode, zoom and "Fit", the Pitch/Yaw/Roll/FOV Scale fields,
// the hint, and "Reset Alignment", "Cancel" and "Save & Use" (the default button).
//
// The zoom, pan, drag mode and loupe are this dialog's own and start fresh with each dialog;
// the values and pictures are the model's. A change of the model is shown with the controls'
// signals blocked, so showing never writes. Every way of leaving (Save & Use, Cancel, Escape,
// the window's close button) first commits a value still being typed; all but Save & Use set
// showAlignment false, Save & Use leaves closing to the model.

#include <QDialog>

#include "QuillmontApp/model/AppModel.hpp"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QAbstractButton;
class QGridLayout;

namespace qm {

class AlignmentCanvas;
class AlignmentNumberField;

class AlignmentEditorDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 720;
  static constexpr int kMinimumHeight = 760;
  static constexpr int kIdealSide = 1040;
  static constexpr int kZoomSliderSteps = 100;  // slider positions per unit of zoom

  explicit AlignmentEditorDialog(AppModel& model, QWidget* parent = nullptr);

  // Shows the model's values, pictures and state.
  void refresh();
  // Commits every field's typed text.
  void commitFields();

  AlignmentCanvas* canvas() const { return canvas_; }

 public slots:
  void reject() override;

 private:
  QWidget* makeTitleRow();
  QWidget* makeViewControls();
  QWidget* makeFields();
  QWidget* makeButtons();
  AlignmentNumberField* addField(QGridLayout* grid, int row, int column, const char* name, const QString& label,
                                 double minimum, double maximum, double step);
  void showImages();
  void showZoom();
  void angleEdited();

  AppModel& model_;
  QCheckBox* loupe_ = nullptr;
  QCheckBox* anaglyph_ = nullptr;
  AlignmentCanvas* canvas_ = nullptr;
  QSlider* zoom_ = nullptr;
  QLabel* zoomText_ = nullptr;
  AlignmentNumberField* pitch_ = nullptr;
  AlignmentNumberField* yaw_ = nullptr;
  AlignmentNumberField* roll_ = nullptr;
  AlignmentNumberField* fovScale_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace qm
