#include "QuillmontApp/ui/SettingsForm.hpp"

#include <QScrollArea>
#include <QVBoxLayout>

#include "QuillmontApp/ui/SettingsFormSections.hpp"

namespace qm {

SettingsForm::SettingsForm(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      scrollArea_(new QScrollArea(this)),
      stabilization_(new StabilizationSection(model)),
      output_(new OutputSection(model)),
      advancedStabilization_(new AdvancedStabilizationGroup(model)),
      residualDewarp_(new ResidualDewarpGroup(model)),
      rollingShutter_(new RollingShutterGroup(model)),
      lensGeometry_(new LensGeometryGroup(model)),
      help_(new HelpSection) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scrollArea_);
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setFrameShape(QFrame::NoFrame);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("settingsContent"));
  auto* blocks = new QVBoxLayout(content);
  blocks->addWidget(stabilization_);
  blocks->addWidget(output_);
  blocks->addWidget(advancedStabilization_);
  blocks->addWidget(residualDewarp_);
  blocks->addWidget(rollingShutter_);
  blocks->addWidget(lensGeometry_);
  blocks->addWidget(help_);
  blocks->addStretch(1);
  scrollArea_->setWidget(content);

  connect(&model_, &AppModel::settingsChanged, this, &SettingsForm::refresh);
  connect(&model_, &AppModel::selectedFileIDChanged, this, &SettingsForm::refresh);
  connect(&model_, &AppModel::fileChanged, this, &SettingsForm::refresh);
  connect(&model_, &AppModel::filesChanged, this, &SettingsForm::refresh);
  refresh();
}

void SettingsForm::refresh() {
  stabilization_->refresh();
  output_->refresh();
  advancedStabilization_->refresh();
  residualDewarp_->setVisible(model_.settings().residualDewarp);
  residualDewarp_->refresh();
  rollingShutter_->refresh();
  lensGeometry_->refresh();
}

}  // namespace qm
