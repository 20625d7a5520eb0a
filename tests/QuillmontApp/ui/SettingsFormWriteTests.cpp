// What the settings form writes to the model per user action: one write per change, two for a
// resolution preset, none for a refresh; number fields bounded and shown as stored.

#include <QPushButton>
#include <utility>
#include <vector>

#include "QuillmontApp/ui/SettingsFormTestSupport.hpp"

namespace qm {
namespace {

using uitest::FormRig;

TEST(SettingsFormWrites, EachSliderStepIsOneWriteOfTheSteppedValue) {
  struct Case {
    const char* row;
    double StabSettings::*field;
    int steps;  // > 0: Right presses, < 0: Left presses
    double stored;
    QString shown;
  };
  const Case cases[] = {
      {"strength", &StabSettings::strength, 2, 3.0, "3.0s"},
      {"horizonRollTrimDeg", &StabSettings::horizonRollTrimDeg, 1, 0.25, "0.2°"},
      {"horizonPitchTrimDeg", &StabSettings::horizonPitchTrimDeg, -3, -0.75, "-0.8°"},
      {"yawHoldSeconds", &StabSettings::yawHoldSeconds, 1, 0.15, "0.15s"},
      {"yawFollowAccelerationDegPerSec2", &StabSettings::yawFollowAccelerationDegPerSec2, 1, 190, "190°/s²"},
      {"rollingShutterReadoutMs", &StabSettings::rollingShutterReadoutMs, 3, 0.15, "0.15 ms"},
      {"residualSmoothingFrames", &StabSettings::residualSmoothingFrames, -1, 14, "14帧"},
      {"yawFollowRateDegPerSec", &StabSettings::yawFollowRateDegPerSec, 200, 180, "180°/s"},
  };
  FormRig f;
  f.change([](StabSettings& s) { s.residualDewarp = true; });
  f.expandAll();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    auto* row = f.get<SliderRow>(c.row);
    std::vector<double> written;
    const auto connection = QObject::connect(&f.model(), &AppModel::settingsChanged, [&] {
      written.push_back(f.settings().*c.field);
    });
    const int before = f.writes();
    const int presses = std::abs(c.steps);
    const int moving = std::min(presses, row->slider()->maximum() - row->slider()->value());
    for (int i = 0; i < presses; ++i)
      QTest::keyClick(row->slider(), c.steps > 0 ? Qt::Key_Right : Qt::Key_Left);
    QObject::disconnect(connection);
    EXPECT_EQ(f.writes() - before, c.steps > 0 ? moving : presses) << "one write per step, none at the end";
    EXPECT_EQ(f.settings().*c.field, c.stored);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), c.stored);
    EXPECT_EQ(row->valueLabel()->text(), c.shown);
  }
}

TEST(SettingsFormWrites, SmoothnessDragWritesEachValueOnTheWay) {
  FormRig f;
  std::vector<double> written;
  QObject::connect(&f.model(), &AppModel::settingsChanged, [&] { written.push_back(f.settings().strength); });
  auto* slider = f.get<SliderRow>("strength")->slider();
  slider->setSliderDown(true);  // the user holds the handle
  slider->setSliderPosition(slider->value() + 1);
  slider->setSliderPosition(slider->value() + 1);
  slider->setSliderDown(false);
  EXPECT_EQ(written, (std::vector<double>{2.5, 3.0}));
  EXPECT_EQ(f.writes(), 2);
  EXPECT_EQ(f.get<SliderRow>("strength")->valueLabel()->text(), "3.0s");
}

TEST(SettingsFormWrites, RefreshNeverWrites) {
  FormRig f;
  f.expandAll();
  EXPECT_EQ(f.writes(), 0) << "building the form writes nothing";
  f.change([](StabSettings& s) {
    s.mode = StabilizationMode::lock;
    s.maxCorrectionDeg = 33;  // between two slider positions: shown as it is, not snapped
    s.widthPerEye = 3000;
    s.residualDewarp = true;
    s.rollingShutterScanDirection = RollingShutterScanDirection::bottomToTop;
    s.outputMode = OutputMode::stabilizedDualFisheye;
    s.alignmentPath = "/tmp/a.json";
  });
  EXPECT_EQ(f.writes(), 1) << "only the change itself";
  const StabSettings shown = f.settings();
  f.form->refresh();
  f.form->refresh();
  EXPECT_EQ(f.writes(), 1);
  EXPECT_EQ(f.settings(), shown);
  EXPECT_EQ(f.get<SliderRow>("maxCorrectionDeg")->valueLabel()->text(), "33.0°");
  EXPECT_EQ(f.get<QComboBox>("resolution")->currentIndex(), -1);
  EXPECT_EQ(f.get<QLineEdit>("alignmentPath")->text(), "/tmp/a.json");
}

TEST(SettingsFormWrites, PickersAndSwitchesWriteOncePerChange) {
  FormRig f;
  f.expandAll();
  struct Step {
    const char* what;
    std::function<void()> act;
    int writes;
    std::function<bool(const StabSettings&)> check;
  };
  auto key = [&](const char* name, Qt::Key k) {
    return [&f, name, k] { QTest::keyClick(f.get(name), k); };
  };
  auto click = [&](const char* name) {
    return [&f, name] { f.click(name); };
  };
  const Step steps[] = {
      {"mode lock", click("mode.lock"), 1, [](auto& s) { return s.mode == StabilizationMode::lock; }},
      {"mode lock again", click("mode.lock"), 0, [](auto& s) { return s.mode == StabilizationMode::lock; }},
      {"output MV-HEVC", key("outputMode", Qt::Key_Down), 1,
       [](auto& s) { return s.outputMode == OutputMode::stabilizedMVHEVCERP; }},
      {"output back to SBS", key("outputMode", Qt::Key_Up), 1,
       [](auto& s) { return s.outputMode == OutputMode::stabilizedSbsERP; }},
      {"codec ProRes", key("codec", Qt::Key_Down), 1,
       [](auto& s) { return s.codec == StereoVideoCodec::proRes422; }},
      {"scan direction", key("rollingShutterScanDirection", Qt::Key_Down), 1,
       [](auto& s) { return s.rollingShutterScanDirection == RollingShutterScanDirection::bottomToTop; }},
      {"audio off", click("includeAudio"), 1, [](auto& s) { return !s.includeAudio; }},
      {"lens model off", click("lensDistortionEnabled"), 1, [](auto& s) { return !s.lensDistortionEnabled; }},
      {"continuous yaw", click("continuousYaw"), 1, [](auto& s) { return s.continuousYaw; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int before = f.writes();
    step.act();
    EXPECT_EQ(f.writes() - before, step.writes);
    EXPECT_TRUE(step.check(f.settings()));
  }
}

TEST(SettingsFormWrites, ResolutionPresetWritesWidthThenHeight) {
  FormRig f;
  std::vector<std::pair<std::int64_t, std::int64_t>> written;
  QObject::connect(&f.model(), &AppModel::settingsChanged,
                   [&] { written.emplace_back(f.settings().widthPerEye, f.settings().heightPerEye); });
  auto* picker = f.get<QComboBox>("resolution");
  QTest::keyClicks(picker, "5");  // the user picks "5760"
  EXPECT_EQ(f.writes(), 2);
  EXPECT_EQ(written, (std::vector<std::pair<std::int64_t, std::int64_t>>{{5760, 4096}, {5760, 5760}}));
  EXPECT_EQ(picker->currentText(), "5760");

  // A custom width leaves the picker without a selection and the height alone.
  f.typeInto("widthPerEye", "3840");
  EXPECT_EQ(f.writes(), 3);
  EXPECT_EQ(f.settings().widthPerEye, 3840);
  EXPECT_EQ(f.settings().heightPerEye, 5760);
  EXPECT_EQ(picker->currentIndex(), -1);
  EXPECT_EQ(f.get<NumberFieldRow>("widthPerEye")->field()->text(), "3840");

  f.typeInto("heightPerEye", "2160");
  EXPECT_EQ(f.writes(), 4);
  EXPECT_EQ(f.settings().widthPerEye, 3840) << "custom sizes may be non-square";

  QTest::keyClick(picker, Qt::Key_Down);  // from no selection to the first preset
  EXPECT_EQ(f.writes(), 6);
  EXPECT_EQ(f.settings().widthPerEye, 4096);
  EXPECT_EQ(f.settings().heightPerEye, 4096);
}

TEST(SettingsFormWrites, NumberFieldsAreBoundedAndShowTheStoredValue) {
  struct Case {
    const char* row;
    QString typed;
    bool writes;
    QString shown;
  };
  const Case cases[] = {
      {"widthPerEye", "99999", true, "16384"},
      {"widthPerEye", "8", true, "16"},
      {"widthPerEye", "  5000 ", true, "5000"},
      {"widthPerEye", "4096.5", false, "5000"},
      {"heightPerEye", "1081", true, "1080"},
      {"heightPerEye", "17", true, "16"},
      {"heightPerEye", "-40", false, "16"},  // bounded to 16, which is already stored
      {"heightPerEye", "20000", true, "16384"},
      {"inputFovDeg", "0", true, "1.00"},
      {"inputFovDeg", "400", true, "360.00"},
      {"inputFovDeg", "190.5", true, "190.50"},
      {"outputFovDeg", "-5", true, "1.00"},
      {"outputFovDeg", "1e3", false, "1.00"},
      {"outputFovDeg", "inf", false, "1.00"},
      {"bitrateMbps", "0", true, "1"},
      {"bitrateMbps", "5000", true, "2000"},
      {"bitrateMbps", "150", true, "150"},
      {"bitrateMbps", "abc", false, "150"},
      {"bitrateMbps", "", false, "150"},
      {"yawAnchorDeg", "-12.5", true, "-12.50"},
      {"yawAnchorDeg", "725", true, "725.00"},
      {"yawAnchorDeg", "nan", false, "725.00"},
      {"panoMapKeyframeStep", "0", false, "1"},
      {"panoMapKeyframeStep", "5", true, "5"},
  };
  FormRig f;
  f.change([](StabSettings& s) { s.outputMode = OutputMode::resolvePanoMapPackage; });
  f.expandAll();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " <- '" + c.typed.toStdString() + "'");
    const int before = f.writes();
    f.typeInto(c.row, c.typed);
    EXPECT_EQ(f.writes() - before, c.writes ? 1 : 0);
    EXPECT_EQ(f.get<NumberFieldRow>(c.row)->field()->text(), c.shown);
  }
  EXPECT_EQ(f.settings().widthPerEye, 5000);
  EXPECT_EQ(f.settings().heightPerEye, 16384);
  EXPECT_EQ(f.settings().inputFovDeg, 190.5);
  EXPECT_EQ(f.settings().outputFovDeg, 1.0);
  EXPECT_EQ(f.settings().bitrateMbps, 150.0);
  EXPECT_EQ(f.settings().yawAnchorDeg, 725.0);
  EXPECT_EQ(f.settings().panoMapKeyframeStep, 5);
}

// Return in a field the user did not change keeps the stored value's full precision.
TEST(SettingsFormWrites, UnchangedFieldKeepsTheStoredValue) {
  FormRig f;
  f.expandAll();
  QLineEdit* field = f.get<NumberFieldRow>("inputFovDeg")->field();
  EXPECT_EQ(field->text(), "207.68");
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(f.writes(), 0);
  EXPECT_EQ(f.settings().inputFovDeg, StabSettings{}.inputFovDeg);
}

TEST(SettingsFormWrites, AlignmentFileIsChosenOrTyped) {
  FormRig f;
  f.expandAll();
  auto* choose = f.get<QAbstractButton>("chooseAlignment");
  EXPECT_EQ(choose->text(), QString::fromUtf8("\u2026"));

  f.click(choose);  // cancelled
  EXPECT_EQ(f.rig.dialogs.askedExtensions, std::vector<std::string>{"json"});
  EXPECT_EQ(f.writes(), 0);

  f.rig.dialogs.answer = {"/data/clip/calibration/clip_alignment_fisheye.json"};
  f.click(choose);
  EXPECT_EQ(f.writes(), 1);
  EXPECT_EQ(f.settings().alignmentPath, "/data/clip/calibration/clip_alignment_fisheye.json");
  EXPECT_EQ(f.get<QLineEdit>("alignmentPath")->text(), "/data/clip/calibration/clip_alignment_fisheye.json");

  QLineEdit* path = f.get<QLineEdit>("alignmentPath");
  path->setFocus();
  path->selectAll();
  QTest::keyClicks(path, "a b");
  EXPECT_EQ(f.writes(), 4) << "one write per edit";
  EXPECT_EQ(f.settings().alignmentPath, "a b") << "stored as typed";
}

TEST(SettingsFormWrites, ExportLensProfileButtonRunsTheCommandAndWritesNothing) {
  FormRig f;
  auto* button = f.get<QPushButton>("exportLensProfile");
  EXPECT_EQ(button->text(), fakes::inUserLanguage("导出镜头配置 (.ilpd)", "Export Lens Profile (.ilpd)"));
  f.change([](StabSettings& s) { s.outputMode = OutputMode::resolvePanoMapPackage; });
  EXPECT_TRUE(button->isEnabled());
  const int before = f.writes();
  f.click(button);
  EXPECT_EQ(f.rig.dialogs.saveRequests.size(), 1u) << "the command asks where to save";
  EXPECT_EQ(f.writes(), before);
}

}  // namespace
}  // namespace qm
