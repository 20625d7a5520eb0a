// The field bindings every block uses, the "Stabilization" section and the
// "Advanced: Stabilization" group.

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "QuillmontApp/ui/SettingsFormSections.hpp"

namespace qm {
// --- FieldBindings ---

SliderRow* FieldBindings::slider(QVBoxLayout* layout, const char* key, double StabSettings::*field,
                                 const QString& label, const QString& unit, double minimum, double maximum,
                                 double step, int precision) {
  auto* row = new SliderRow(label, unit, minimum, maximum, step, precision);
  row->setObjectName(QString::fromLatin1(key));
  layout->addWidget(row);
  QObject::connect(row, &SliderRow::valueEdited, row, [this, field](double value) {
    writeSetting(model_, field, value);
  });
  shows_.push_back([row, field](const StabSettings& s) { row->showValue(s.*field); });
  return row;
}

QCheckBox* FieldBindings::toggle(QVBoxLayout* layout, const char* key, bool StabSettings::*field,
                                 const QString& label) {
  auto* box = new QCheckBox(label);
  box->setObjectName(QString::fromLatin1(key));
  layout->addWidget(box);
  QObject::connect(box, &QCheckBox::clicked, box, [this, field](bool on) { writeSetting(model_, field, on); });
  shows_.push_back([box, field](const StabSettings& s) {
    const QSignalBlocker blocker(box);
    box->setChecked(s.*field);
  });
  return box;
}

NumberFieldRow* FieldBindings::realField(QVBoxLayout* layout, const char* key, double StabSettings::*field,
                                         const QString& label, int decimals, NumberFieldRow::Bound bound) {
  auto* row = new NumberFieldRow(label, NumberFieldRow::Kind::real, decimals, std::move(bound));
  row->setObjectName(QString::fromLatin1(key));
  layout->addWidget(row);
  QObject::connect(row, &NumberFieldRow::valueEdited, row, [this, field](double value) {
    if (model_.settings().*field != value) writeSetting(model_, field, value);
  });
  shows_.push_back([row, field](const StabSettings& s) { row->showValue(s.*field); });
  return row;
}

NumberFieldRow* FieldBindings::integerField(QVBoxLayout* layout, const char* key, std::int64_t StabSettings::*field,
                                            const QString& label, NumberFieldRow::Bound bound) {
  auto* row = new NumberFieldRow(label, NumberFieldRow::Kind::integer, 0, std::move(bound));
  row->setObjectName(QString::fromLatin1(key));
  layout->addWidget(row);
  QObject::connect(row, &NumberFieldRow::valueEdited, row, [this, field](double value) {
    const auto whole = static_cast<std::int64_t>(value);
    if (model_.settings().*field != whole) writeSetting(model_, field, whole);
  });
  shows_.push_back([row, field](const StabSettings& s) { row->showValue(static_cast<double>(s.*field)); });
  return row;
}

void FieldBindings::refresh(const StabSettings& settings) const {
  for (const auto& show : shows_) show(settings);
}

// --- StabilizationSection ---

StabilizationSection::StabilizationSection(AppModel& model, QWidget* parent)
    : QGroupBox(uiText("稳定", "Stabilization"), parent), model_(model), bindings_(model) {
  setObjectName(QStringLiteral("stabilizationSection"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(makeModePicker());

  droneNote_ = captionRow(uiText("无人机素材:四元数轴向已自动适配。", "Drone clip: quaternion basis auto-adapted."));
  droneNote_->setObjectName(QStringLiteral("droneNote"));
  layout->addWidget(droneNote_);

  followBlock_ = addRowBlock(layout, "followBlock");
  bindings_.slider(rowsOf(followBlock_), "strength", &StabSettings::strength, uiText("平滑度", "Smoothness"),
                   QStringLiteral("s"), 0.5, 6, 0.5, 1);
  rowsOf(followBlock_)->addWidget(captionRow(uiText("去抖并跟随慢姿态;车舱/前景更稳。",
                                                  "Removes jitter and follows slow attitude; foreground stays steady.")));

  lockBlock_ = addRowBlock(layout, "lockBlock");
  bindings_.slider(rowsOf(lockBlock_), "maxCorrectionDeg", &StabSettings::maxCorrectionDeg,
                   uiText("补偿上限", "Correction Limit"), QStringLiteral("°"), 5, 90, 5, 1);
  lockCaption_ = captionRow({});
  lockCaption_->setObjectName(QStringLiteral("lockCaption"));
  rowsOf(lockBlock_)->addWidget(lockCaption_);

  offBlock_ = addRowBlock(layout, "offBlock");
  rowsOf(offBlock_)->addWidget(captionRow(uiText("不做稳定。", "No stabilization.")));

  residualSwitch_ = bindings_.toggle(layout, "residualDewarp", &StabSettings::residualDewarp,
                                     uiText("残差去扭(光流)", "Residual De-warp (optical flow)"));
}

QWidget* StabilizationSection::makeModePicker() {
  auto* picker = new QWidget;
  picker->setObjectName(QStringLiteral("mode"));
  picker->setAccessibleName(uiText("模式", "Mode"));
  auto* line = new QHBoxLayout(picker);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  modeButtons_ = new QButtonGroup(picker);
  modeButtons_->setExclusive(true);
  const QString names[] = {uiText("平滑跟随", "Smooth Follow"), uiText("锁定地平线", "Horizon Lock"), uiText("关闭", "Off")};
  for (StabilizationMode mode : kAllStabilizationModes) {
    const int index = static_cast<int>(mode);
    auto* button = new QPushButton(names[index]);
    button->setObjectName(QStringLiteral("mode.") + QString::fromLatin1(rawValue(mode)));
    button->setCheckable(true);
    modeButtons_->addButton(button, index);
    line->addWidget(button, 1);
  }
  connect(modeButtons_, &QButtonGroup::idClicked, this, [this](int index) {
    const auto mode = static_cast<StabilizationMode>(index);
    if (model_.settings().mode != mode) writeSetting(model_, &StabSettings::mode, mode);
  });
  return picker;
}

void StabilizationSection::refresh() {
  const StabSettings s = model_.settings();
  bindings_.refresh(s);
  {
    const QSignalBlocker blocker(modeButtons_);
    modeButtons_->button(static_cast<int>(s.mode))->setChecked(true);
  }
  const std::optional<SourceFile> clip = model_.selectedFile();
  const bool drone = clip && clip->isDrone == true;
  droneNote_->setVisible(drone);
  followBlock_->setVisible(s.mode == StabilizationMode::follow);
  lockBlock_->setVisible(s.mode == StabilizationMode::lock);
  offBlock_->setVisible(s.mode == StabilizationMode::off);
  lockCaption_->setText(drone ? uiText("俯视相机无法拉平到地平线:锁横滚、俯仰自动跟随。",
                                    "A down-looking camera can't be pitch-levelled: roll locks, pitch follows "
                                    "automatically.")
                              : uiText("锁定世界地平线,yaw 平滑跟随。", "Locks the world horizon; yaw follows smoothly."));
  residualSwitch_->setEnabled(s.outputMode != OutputMode::resolvePanoMapPackage);
}

// --- AdvancedStabilizationGroup ---

AdvancedStabilizationGroup::AdvancedStabilizationGroup(AppModel& model, QWidget* parent)
    : CollapsibleGroup(uiText("高级:稳定微调", "Advanced: Stabilization"), parent), model_(model), bindings_(model) {
  setObjectName(QStringLiteral("advancedStabilizationGroup"));
  offCaption_ = captionRow(uiText("稳定已关闭。", "Stabilization is off."));
  offCaption_->setObjectName(QStringLiteral("stabilizationOffCaption"));
  bodyLayout()->addWidget(offCaption_);
  rows_ = addRowBlock(bodyLayout(), "advancedStabilizationRows");
  QVBoxLayout* rows = rowsOf(rows_);
  const QString deg = QStringLiteral("°");
  bindings_.slider(rows, "horizonPitchTrimDeg", &StabSettings::horizonPitchTrimDeg, uiText("Pitch 微调", "Pitch Trim"),
                   deg, -15, 15, 0.25, 1);
  bindings_.slider(rows, "horizonRollTrimDeg", &StabSettings::horizonRollTrimDeg, uiText("Roll 微调", "Roll Trim"), deg,
                   -15, 15, 0.25, 1);
  assistBlock_ = addRowBlock(rows, "gravityAssistBlock");
  QVBoxLayout* assist = rowsOf(assistBlock_);
  bindings_.slider(assist, "gravityAssistStrength", &StabSettings::gravityAssistStrength,
                   uiText("加速度辅助", "Accel Assist"), {}, 0, 1, 0.05, 2);
  bindings_.slider(assist, "gravityAssistSmoothingSeconds", &StabSettings::gravityAssistSmoothingSeconds,
                   uiText("辅助平滑", "Assist Smooth"), QStringLiteral("s"), 1, 8, 0.5, 1);
  bindings_.slider(assist, "gravityAssistMaxCorrectionDeg", &StabSettings::gravityAssistMaxCorrectionDeg,
                   uiText("辅助上限", "Assist Limit"), deg, 0, 12, 0.5, 1);
  bindings_.toggle(rows, "pitchFollowEnabled", &StabSettings::pitchFollowEnabled,
                   uiText("Pitch 跟随(超阈值放行)", "Pitch Follow (beyond threshold)"));
  pitchStart_ = bindings_.slider(rows, "pitchFollowThresholdDeg", &StabSettings::pitchFollowThresholdDeg,
                                 uiText("Pitch 起始角", "Pitch Start"), deg, 0, 45, 1, 0);
  bindings_.toggle(rows, "rollFollowEnabled", &StabSettings::rollFollowEnabled,
                   uiText("Roll 跟随(超阈值放行)", "Roll Follow (beyond threshold)"));
  rollStart_ = bindings_.slider(rows, "rollFollowThresholdDeg", &StabSettings::rollFollowThresholdDeg,
                                uiText("Roll 起始角", "Roll Start"), deg, 0, 45, 1, 0);
  bindings_.toggle(rows, "continuousYaw", &StabSettings::continuousYaw, uiText("连续 Yaw 跟随", "Continuous Yaw Follow"));
  bindings_.slider(rows, "yawFollowRateDegPerSec", &StabSettings::yawFollowRateDegPerSec, uiText("Yaw 速度", "Yaw Speed"),
                   QStringLiteral("°/s"), 1, 180, 1, 0);
  bindings_.slider(rows, "yawFollowAccelerationDegPerSec2", &StabSettings::yawFollowAccelerationDegPerSec2,
                   uiText("Yaw 加速度", "Yaw Accel"), QStringLiteral("°/s²"), 0, 720, 10, 0);
  bindings_.slider(rows, "yawCommitThresholdDeg", &StabSettings::yawCommitThresholdDeg,
                   uiText("Yaw 提交阈值", "Yaw Commit"), deg, 1, 30, 0.5, 1);
  bindings_.slider(rows, "yawHoldSeconds", &StabSettings::yawHoldSeconds, uiText("Yaw 保持", "Yaw Hold"),
                   QStringLiteral("s"), 0.05, 1, 0.05, 2);
  bindings_.slider(rows, "yawDeadbandDeg", &StabSettings::yawDeadbandDeg, uiText("Yaw 死区", "Yaw Deadband"), deg, 0, 15,
                   0.5, 1);
  // Any finite angle is taken: the anchor is a direction, not a bounded amount.
  bindings_.realField(rows, "yawAnchorDeg", &StabSettings::yawAnchorDeg, uiText("Yaw 锚点 (°)", "Yaw Anchor (°)"), 2,
                      nullptr);
}

void AdvancedStabilizationGroup::refresh() {
  const StabSettings s = model_.settings();
  bindings_.refresh(s);
  offCaption_->setVisible(s.mode == StabilizationMode::off);
  rows_->setVisible(s.mode != StabilizationMode::off);
  assistBlock_->setVisible(s.mode == StabilizationMode::lock);
  pitchStart_->setVisible(s.pitchFollowEnabled);
  rollStart_->setVisible(s.rollFollowEnabled);
}

}  // namespace qm
