#pragma once
// The blocks of the settings form, each bound to its fields of the live settings record:
//   StabilizationSection, AdvancedStabilizationGroup  (SettingsFormStabilization.cpp)
//   ResidualDewarpGroup, RollingShutterGroup           (SettingsFormCorrections.cpp)
//   OutputSection, LensGeometryGroup, HelpSection       (SettingsFormOutput.cpp)
// Every control bound to one field carries the field's name as its object name. refresh() shows the model's
// values and applies the presence and enable rules; it never writes.

#include <QGroupBox>
#include <cstdint>
#include <functional>
#include <vector>

#include "QuillmontApp/ui/SettingsFormRows.hpp"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qm {

// The controls of one block bound to fields: each row made here writes its field on a user's
// edit, and refresh() shows every bound field of a record.
class FieldBindings {
 public:
  explicit FieldBindings(AppModel& model) : model_(model) {}

  SliderRow* slider(QVBoxLayout* layout, const char* key, double StabSettings::*field, const QString& label,
                    const QString& unit, double minimum, double maximum, double step, int precision);
  QCheckBox* toggle(QVBoxLayout* layout, const char* key, bool StabSettings::*field, const QString& label);
  NumberFieldRow* realField(QVBoxLayout* layout, const char* key, double StabSettings::*field, const QString& label,
                            int decimals, NumberFieldRow::Bound bound);
  NumberFieldRow* integerField(QVBoxLayout* layout, const char* key, std::int64_t StabSettings::*field,
                               const QString& label, NumberFieldRow::Bound bound);

  void refresh(const StabSettings& settings) const;

 private:
  AppModel& model_;
  std::vector<std::function<void(const StabSettings&)>> shows_;
};

// Block 1: mode, drone note, the mode's slider and caption, residual de-warp switch.
class StabilizationSection : public QGroupBox {
  Q_OBJECT
 public:
  explicit StabilizationSection(AppModel& model, QWidget* parent = nullptr);
  void refresh();

 private:
  QWidget* makeModePicker();

  AppModel& model_;
  FieldBindings bindings_;
  QButtonGroup* modeButtons_ = nullptr;
  QLabel* droneNote_ = nullptr;
  QWidget* followBlock_ = nullptr;
  QWidget* lockBlock_ = nullptr;
  QLabel* lockCaption_ = nullptr;
  QWidget* offBlock_ = nullptr;
  QCheckBox* residualSwitch_ = nullptr;
};

// Block 3: horizon trims, gravity assist (horizon lock only), pitch and roll follow, yaw follow.
class AdvancedStabilizationGroup : public CollapsibleGroup {
  Q_OBJECT
 public:
  explicit AdvancedStabilizationGroup(AppModel& model, QWidget* parent = nullptr);
  void refresh();

 private:
  AppModel& model_;
  FieldBindings bindings_;
  QLabel* offCaption_ = nullptr;
  QWidget* rows_ = nullptr;
  QWidget* assistBlock_ = nullptr;
  SliderRow* pitchStart_ = nullptr;
  SliderRow* rollStart_ = nullptr;
};

// Block 4: grid, time smoothing and strength of the optical-flow de-warp; present while it is on.
class ResidualDewarpGroup : public CollapsibleGroup {
  Q_OBJECT
 public:
  explicit ResidualDewarpGroup(AppModel& model, QWidget* parent = nullptr);
  void refresh();

 private:
  AppModel& model_;
  FieldBindings bindings_;
};

// Block 5: row correction switch, readout, strength and scan direction (greyed while off).
class RollingShutterGroup : public CollapsibleGroup {
  Q_OBJECT
 public:
  explicit RollingShutterGroup(AppModel& model, QWidget* parent = nullptr);
  void refresh();

 private:
  AppModel& model_;
  FieldBindings bindings_;
  SliderRow* readout_ = nullptr;
  SliderRow* strength_ = nullptr;
  QWidget* scanRow_ = nullptr;
  QComboBox* scanDirection_ = nullptr;
};

// Block 2: output format, per-eye resolution, codec, bit rate, audio, lens profile export.
class OutputSection : public QGroupBox {
  Q_OBJECT
 public:
  explicit OutputSection(AppModel& model, QWidget* parent = nullptr);
  void refresh();

 private:
  QComboBox* addPickerRow(QVBoxLayout* layout, const char* key, const QString& label);
  void chooseResolution(int index);

  AppModel& model_;
  FieldBindings bindings_;
  QComboBox* outputMode_ = nullptr;
  QWidget* videoBlock_ = nullptr;
  QComboBox* resolution_ = nullptr;
  QComboBox* codec_ = nullptr;
  NumberFieldRow* bitrate_ = nullptr;
  QPushButton* autoAlign_ = nullptr;
};

// Block 6: lens model, fields of view, custom eye size, PanoMap step, alignment file.
class LensGeometryGroup : public CollapsibleGroup {
  Q_OBJECT
 public:
  explicit LensGeometryGroup(AppModel& model, QWidget* parent = nullptr);
  void refresh();

 private:
  QWidget* makeAlignmentRow();
  void chooseAlignment();

  AppModel& model_;
  FieldBindings bindings_;
  NumberFieldRow* panoMapStep_ = nullptr;
  QLineEdit* alignmentPath_ = nullptr;
};

// Block 7: the maker's rights, contact and web site lines.
class HelpSection : public QGroupBox {
  Q_OBJECT
 public:
  explicit HelpSection(QWidget* parent = nullptr);
};

}  // namespace qm
