#include "QuillmontApp/ui/AlignmentEditorDialog.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "QuillmontApp/core/AlignmentValueBounds.hpp"
#include "QuillmontApp/ui/AlignmentCanvas.hpp"
#include "QuillmontApp/ui/AlignmentNumberField.hpp"
#include "QuillmontApp/ui/PixelBufferImage.hpp"
#include "QuillmontApp/ui/SettingsFormRows.hpp"
#include "QuillmontApp/ui/ViewStyle.hpp"

namespace qm {
namespace {

constexpr int kPadding = 18;
constexpr int kSpacing = 12;
constexpr int kFieldLabelWidth = 76;
constexpr int kModePickerMaxWidth = 320;
constexpr int kZoomTextWidth = 40;

QImage imageOf(const std::shared_ptr<const PixelBuffer>& pixels) {
  return pixels ? pixelBufferImage(*pixels) : QImage();
}

}  // namespace

AlignmentEditorDialog::AlignmentEditorDialog(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("alignmentEditor"));
  setWindowTitle(uiText("立体对齐", "Stereo Alignment"));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kIdealSide, kIdealSide);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSpacing(kSpacing);
  canvas_ = new AlignmentCanvas;
  layout->addWidget(makeTitleRow());
  layout->addWidget(canvas_, 1);
  layout->addWidget(makeViewControls());
  layout->addWidget(makeFields());
  auto* hint = new QLabel(uiText("垂直视差用 Pitch 微调,水平用 Yaw,倾斜用 Roll;目标:30–40m 远景完全重合。",
                                 "Pitch fixes vertical disparity, Yaw horizontal, Roll tilt; goal: far (30–40m) fully "
                                 "overlaps."));
  hint->setObjectName(QStringLiteral("alignmentHint"));
  hint->setWordWrap(true);
  hint->setFont(ViewStyle::captionFont(hint->font()));
  ViewStyle::makeSecondary(hint);
  layout->addWidget(hint);
  layout->addWidget(makeButtons());

  connect(canvas_, &AlignmentCanvas::anglesDragged, this, [this](double yaw, double pitch) {
    model_.setAlignYawDeg(yaw);
    model_.setAlignPitchDeg(pitch);
    model_.rerenderAlignmentRightEye();
  });
  connect(canvas_, &AlignmentCanvas::viewChanged, this, &AlignmentEditorDialog::showZoom);

  for (auto signal : {&AppModel::alignYawDegChanged, &AppModel::alignPitchDegChanged, &AppModel::alignRollDegChanged,
                      &AppModel::alignFovScaleChanged, &AppModel::alignAnaglyphChanged, &AppModel::alignBusyChanged,
                      &AppModel::selectedFileIDChanged})
    connect(&model_, signal, this, &AlignmentEditorDialog::refresh);
  connect(&model_, &AppModel::alignLeftImageChanged, this, &AlignmentEditorDialog::showImages);
  connect(&model_, &AppModel::alignRightImageChanged, this, &AlignmentEditorDialog::showImages);
  showImages();
  refresh();
}

QWidget* AlignmentEditorDialog::makeTitleRow() {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(uiText("立体对齐 — 将右眼拖到左眼上", "Stereo Alignment — drag the right eye onto the left"));
  title->setObjectName(QStringLiteral("alignmentTitle"));
  title->setFont(ViewStyle::headlineFont(title->font()));
  line->addWidget(title);
  line->addStretch(1);
  loupe_ = new QCheckBox(uiText("放大镜", "Loupe"));
  loupe_->setObjectName(QStringLiteral("loupe"));
  loupe_->setChecked(true);
  connect(loupe_, &QCheckBox::toggled, canvas_, &AlignmentCanvas::setShowLoupe);
  line->addWidget(loupe_);
  anaglyph_ = new QCheckBox(uiText("红青叠加", "Anaglyph"));
  anaglyph_->setObjectName(QStringLiteral("anaglyph"));
  connect(anaglyph_, &QCheckBox::toggled, this, [this](bool on) { model_.setAlignAnaglyph(on); });
  line->addWidget(anaglyph_);
  return row;
}

QWidget* AlignmentEditorDialog::makeViewControls() {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(kSpacing);

  // The drag mode as a segmented picker.
  auto* modes = new QWidget;
  modes->setObjectName(QStringLiteral("dragMode"));
  modes->setMaximumWidth(kModePickerMaxWidth);
  auto* segments = new QHBoxLayout(modes);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  auto* group = new QButtonGroup(modes);
  for (AlignDragMode mode : kAllAlignDragModes) {
    auto* segment = new QPushButton(QString::fromStdString(label(mode)));
    segment->setObjectName(QStringLiteral("dragMode_") + QString::fromLatin1(rawValue(mode)));
    segment->setCheckable(true);
    segment->setAutoDefault(false);
    segment->setChecked(mode == AlignDragMode::align);
    group->addButton(segment);
    segments->addWidget(segment);
    connect(segment, &QPushButton::toggled, this, [this, mode](bool on) {
      if (on) canvas_->setDragMode(mode);
    });
  }
  line->addWidget(modes);

  auto* zoomLabel = new QLabel(uiText("缩放", "Zoom"));
  ViewStyle::makeSecondary(zoomLabel);
  line->addWidget(zoomLabel);
  zoom_ = new QSlider(Qt::Horizontal);
  zoom_->setObjectName(QStringLiteral("zoom"));
  zoom_->setRange(static_cast<int>(AlignmentCanvas::kMinZoom * kZoomSliderSteps),
                  static_cast<int>(AlignmentCanvas::kMaxZoom * kZoomSliderSteps));
  connect(zoom_, &QSlider::valueChanged, this,
          [this](int position) { canvas_->setZoom(static_cast<double>(position) / kZoomSliderSteps); });
  line->addWidget(zoom_, 1);
  zoomText_ = new QLabel;
  zoomText_->setObjectName(QStringLiteral("zoomText"));
  zoomText_->setFixedWidth(kZoomTextWidth);
  zoomText_->setFont(ViewStyle::monospacedDigits(zoomText_->font()));
  line->addWidget(zoomText_);
  auto* fit = new QPushButton(uiText("适合", "Fit"));
  fit->setObjectName(QStringLiteral("fit"));
  fit->setAutoDefault(false);
  connect(fit, &QPushButton::clicked, this, [this] { canvas_->fit(); });
  line->addWidget(fit);
  return row;
}

AlignmentNumberField* AlignmentEditorDialog::addField(QGridLayout* grid, int row, int column, const char* name,
                                                      const QString& label, double minimum, double maximum,
                                                      double step) {
  auto* cell = new QWidget;
  auto* line = new QHBoxLayout(cell);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  auto* title = new QLabel(label);
  title->setMinimumWidth(kFieldLabelWidth);
  line->addWidget(title);
  auto* field = new AlignmentNumberField(minimum, maximum, step);
  field->setObjectName(QString::fromLatin1(name));
  field->setAccessibleName(label);
  title->setBuddy(field);
  line->addWidget(field);
  grid->addWidget(cell, row, column, Qt::AlignLeft);
  return field;
}

QWidget* AlignmentEditorDialog::makeFields() {
  auto* box = new QWidget;
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(8);
  const double a = AlignmentValueBounds::kMaxAngleDeg;
  const double step = AlignmentValueBounds::kAngleStep;
  pitch_ = addField(grid, 0, 0, "alignPitchDeg", uiText("Pitch 俯仰(°)", "Pitch (°)"), -a, a, step);
  yaw_ = addField(grid, 0, 1, "alignYawDeg", uiText("Yaw 偏航(°)", "Yaw (°)"), -a, a, step);
  roll_ = addField(grid, 1, 0, "alignRollDeg", uiText("Roll 横滚(°)", "Roll (°)"), -a, a, step);
  fovScale_ = addField(grid, 1, 1, "alignFovScale", QStringLiteral("FOV Scale"), AlignmentValueBounds::kMinFovScale,
                       AlignmentValueBounds::kMaxFovScale, AlignmentValueBounds::kFovScaleStep);
  grid->setColumnStretch(2, 1);

  connect(pitch_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    model_.setAlignPitchDeg(v);
    angleEdited();
  });
  connect(yaw_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    model_.setAlignYawDeg(v);
    angleEdited();
  });
  connect(roll_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    model_.setAlignRollDeg(v);
    angleEdited();
  });
  // The scale is only saved; it changes nothing on screen.
  connect(fovScale_, &QDoubleSpinBox::valueChanged, this, [this](double v) { model_.setAlignFovScale(v); });
  return box;
}

QWidget* AlignmentEditorDialog::makeButtons() {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* reset = new QPushButton(uiText("重置对齐", "Reset Alignment"));
  reset->setObjectName(QStringLiteral("resetAlignment"));
  reset->setAutoDefault(false);
  connect(reset, &QPushButton::clicked, this, [this] { model_.resetAlignment(); });
  line->addWidget(reset);
  line->addStretch(1);
  auto* cancel = new QPushButton(uiText("取消", "Cancel"));
  cancel->setObjectName(QStringLiteral("cancelAlignment"));
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &AlignmentEditorDialog::reject);
  line->addWidget(cancel);
  // "&" is a mnemonic marker on a button: doubled, it shows as itself.
  save_ = new QPushButton(uiText("保存并使用", "Save & Use").replace(QLatin1Char('&'), QStringLiteral("&&")));
  save_->setObjectName(QStringLiteral("saveAlignment"));
  save_->setDefault(true);
  connect(save_, &QPushButton::clicked, this, [this] {
    commitFields();
    model_.saveAlignment();
  });
  line->addWidget(save_);
  return row;
}

void AlignmentEditorDialog::angleEdited() {
  canvas_->setAngles(model_.alignYawDeg(), model_.alignPitchDeg());
  model_.rerenderAlignmentRightEye();
}

void AlignmentEditorDialog::commitFields() {
  for (AlignmentNumberField* field : {pitch_, yaw_, roll_, fovScale_}) field->commit();
}

void AlignmentEditorDialog::reject() {
  commitFields();
  model_.setShowAlignment(false);
  QDialog::reject();
}

void AlignmentEditorDialog::showImages() {
  canvas_->setImages(imageOf(model_.alignLeftImage()), imageOf(model_.alignRightImage()));
}

void AlignmentEditorDialog::showZoom() {
  {
    const QSignalBlocker blocker(zoom_);
    zoom_->setValue(static_cast<int>(std::lround(canvas_->zoom() * kZoomSliderSteps)));
  }
  zoomText_->setText(QString::number(canvas_->zoom(), 'f', 1) + QStringLiteral("×"));
}

void AlignmentEditorDialog::refresh() {
  const std::pair<AlignmentNumberField*, double> values[] = {{pitch_, model_.alignPitchDeg()},
                                                             {yaw_, model_.alignYawDeg()},
                                                             {roll_, model_.alignRollDeg()},
                                                             {fovScale_, model_.alignFovScale()}};
  // A field already showing the value is left alone, so that text being typed there survives
  // a change of anything else.
  for (const auto& [field, value] : values) {
    if (field->textFromValue(field->value()) == field->textFromValue(value)) continue;
    const QSignalBlocker blocker(field);
    field->setValue(value);
  }
  {
    const QSignalBlocker blocker(anaglyph_);
    anaglyph_->setChecked(model_.alignAnaglyph());
  }
  canvas_->setAnaglyph(model_.alignAnaglyph());
  canvas_->setBusy(model_.alignBusy());
  canvas_->setAngles(model_.alignYawDeg(), model_.alignPitchDeg());
  save_->setEnabled(model_.selectedFile().has_value());
  showZoom();
}

}  // namespace qm
