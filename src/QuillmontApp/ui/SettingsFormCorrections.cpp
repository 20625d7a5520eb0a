// The "Advanced: Residual De-warp" and "Advanced: Rolling Shutter" groups.

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "QuillmontApp/ui/SettingsFormSections.hpp"
#include "QuillmontApp/ui/WheelNeedsFocus.hpp"

namespace qm {

// --- ResidualDewarpGroup ---

ResidualDewarpGroup::ResidualDewarpGroup(AppModel& model, QWidget* parent)
    : CollapsibleGroup(uiText("高级:残差去扭", "Advanced: Residual De-warp"), parent), model_(model), bindings_(model) {
  setObjectName(QStringLiteral("residualDewarpGroup"));
  QVBoxLayout* rows = bodyLayout();
  bindings_.slider(rows, "residualGrid", &StabSettings::residualGrid, uiText("网格密度", "Grid"), {}, 8, 40, 1, 0);
  // The unit is the Chinese word for frames in both languages.
  bindings_.slider(rows, "residualSmoothingFrames", &StabSettings::residualSmoothingFrames,
                   uiText("时间平滑", "Time Smooth"), QStringLiteral("帧"), 4, 40, 1, 0);
  bindings_.slider(rows, "residualStrength", &StabSettings::residualStrength, uiText("强度", "Strength"), {}, 0, 1,
                   0.05, 2);
}

void ResidualDewarpGroup::refresh() { bindings_.refresh(model_.settings()); }

// --- RollingShutterGroup ---

RollingShutterGroup::RollingShutterGroup(AppModel& model, QWidget* parent)
    : CollapsibleGroup(uiText("高级:滚动快门", "Advanced: Rolling Shutter"), parent), model_(model), bindings_(model) {
  setObjectName(QStringLiteral("rollingShutterGroup"));
  QVBoxLayout* rows = bodyLayout();
  bindings_.toggle(rows, "rollingShutter", &StabSettings::rollingShutter,
                   uiText("启用逐行修正(默认开,自动校准)", "Enable Row Correction (auto)"));
  readout_ = bindings_.slider(rows, "rollingShutterReadoutMs", &StabSettings::rollingShutterReadoutMs,
                              uiText("读出时间", "Readout"), QStringLiteral(" ms"), 0, 40, 0.05, 2);
  QLabel* note = captionRow(
      uiText("0.00 ms = 自动校准;仅在仍有果冻时手动覆盖。", "0.00 ms = auto; override only if jelly remains."));
  note->setObjectName(QStringLiteral("readoutCaption"));
  rows->addWidget(note);
  strength_ = bindings_.slider(rows, "rollingShutterStrength", &StabSettings::rollingShutterStrength,
                               uiText("强度", "Strength"), {}, 0, 1, 0.05, 2);

  scanRow_ = new QWidget;
  scanRow_->setObjectName(QStringLiteral("rollingShutterScanDirectionRow"));
  auto* line = new QHBoxLayout(scanRow_);
  line->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(uiText("扫描方向", "Scan Direction"));
  line->addWidget(label);
  line->addStretch(1);
  scanDirection_ = new QComboBox;
  scanDirection_->setObjectName(QStringLiteral("rollingShutterScanDirection"));
  WheelNeedsFocus::apply(scanDirection_);
  label->setBuddy(scanDirection_);
  for (RollingShutterScanDirection direction : kAllRollingShutterScanDirections) {
    const QString text = direction == RollingShutterScanDirection::topToBottom ? uiText("从上到下", "Top to Bottom")
                                                                                 : uiText("从下到上", "Bottom to Top");
    scanDirection_->addItem(text, QString::fromLatin1(rawValue(direction)));
  }
  line->addWidget(scanDirection_);
  rows->addWidget(scanRow_);
  connect(scanDirection_, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    const RollingShutterScanDirection direction = kAllRollingShutterScanDirections[static_cast<std::size_t>(index)];
    if (model_.settings().rollingShutterScanDirection != direction)
      writeSetting(model_, &StabSettings::rollingShutterScanDirection, direction);
  });
}

void RollingShutterGroup::refresh() {
  const StabSettings s = model_.settings();
  bindings_.refresh(s);
  {
    const QSignalBlocker blocker(scanDirection_);
    scanDirection_->setCurrentIndex(static_cast<int>(s.rollingShutterScanDirection));
  }
  readout_->setEnabled(s.rollingShutter);
  strength_->setEnabled(s.rollingShutter);
  scanRow_->setEnabled(s.rollingShutter);
}

}  // namespace qm
