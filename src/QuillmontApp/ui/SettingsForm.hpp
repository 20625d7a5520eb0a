#pragma once
// The settings form of the window's left pane: every field of the live settings record that a
// user may change, in seven blocks (Stabilization, Output, three advanced groups, the lens
// group, Help), scrolling vertically.
//
// The form holds no settings of its own. A user's change is one write of the record to the
// model (a resolution preset two: width, then height); whenever the model publishes a change,
// the form shows the record again and re-applies which rows are present and enabled, with its
// controls' signals blocked, so showing never writes. Hidden and greyed rows keep their values.

#include <QWidget>

#include "QuillmontApp/model/AppModel.hpp"

class QScrollArea;

namespace qm {

class StabilizationSection;
class OutputSection;
class AdvancedStabilizationGroup;
class ResidualDewarpGroup;
class RollingShutterGroup;
class LensGeometryGroup;
class HelpSection;

class SettingsForm : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsForm(AppModel& model, QWidget* parent = nullptr);

  // Shows the model's record and applies the presence and enable rules.
  void refresh();

  QScrollArea* scrollArea() const { return scrollArea_; }

 private:
  AppModel& model_;
  QScrollArea* scrollArea_;
  StabilizationSection* stabilization_;
  OutputSection* output_;
  AdvancedStabilizationGroup* advancedStabilization_;
  ResidualDewarpGroup* residualDewarp_;
  RollingShutterGroup* rollingShutter_;
  LensGeometryGroup* lensGeometry_;
  HelpSection* help_;
};

}  // namespace qm
