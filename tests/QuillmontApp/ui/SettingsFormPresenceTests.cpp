// Which rows of the settings form are present and enabled, per mode, output, codec and switch;
// rows that go away or grey out keep their stored values.

#include <QLayout>

#include "QuillmontApp/AppTestClips.hpp"
#include "QuillmontApp/ui/SettingsFormTestSupport.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using uitest::FormRig;

// Runs the probes and delivers their results until none is left.
void settle(fakes::DeferredExecutor& probes) {
  for (int round = 0; round < 4; ++round) {
    probes.runAll();
    fakes::deliverPostedResults();
  }
}

TEST(SettingsFormPresence, StabilizationRowsFollowModeAndSwitches) {
  struct Case {
    StabilizationMode mode;
    bool pitchFollow, rollFollow;
    bool strength, correctionLimit, noStabilization, offCaption, trims, assist, pitchStart, rollStart;
  };
  const Case cases[] = {
      {StabilizationMode::follow, false, false, true, false, false, false, true, false, false, false},
      {StabilizationMode::follow, true, false, true, false, false, false, true, false, true, false},
      {StabilizationMode::lock, false, true, false, true, false, false, true, true, false, true},
      {StabilizationMode::lock, true, true, false, true, false, false, true, true, true, true},
      {StabilizationMode::off, true, true, false, false, true, true, false, false, false, false},
  };
  FormRig f;
  f.expandAll();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.mode)) + " pitch " + std::to_string(c.pitchFollow) + " roll " +
                 std::to_string(c.rollFollow));
    f.change([&](StabSettings& s) {
      s.mode = c.mode;
      s.pitchFollowEnabled = c.pitchFollow;
      s.rollFollowEnabled = c.rollFollow;
    });
    EXPECT_EQ(f.present("strength"), c.strength);
    EXPECT_EQ(f.present("maxCorrectionDeg"), c.correctionLimit);
    EXPECT_EQ(f.present("offBlock"), c.noStabilization);
    EXPECT_EQ(f.present("stabilizationOffCaption"), c.offCaption);
    for (const char* row : {"horizonPitchTrimDeg", "horizonRollTrimDeg", "pitchFollowEnabled", "rollFollowEnabled",
                            "continuousYaw", "yawFollowRateDegPerSec", "yawFollowAccelerationDegPerSec2",
                            "yawCommitThresholdDeg", "yawHoldSeconds", "yawDeadbandDeg", "yawAnchorDeg"})
      EXPECT_EQ(f.present(row), c.trims) << row;
    for (const char* row : {"gravityAssistStrength", "gravityAssistSmoothingSeconds", "gravityAssistMaxCorrectionDeg"})
      EXPECT_EQ(f.present(row), c.assist) << row;
    EXPECT_EQ(f.present("pitchFollowThresholdDeg"), c.pitchStart);
    EXPECT_EQ(f.present("rollFollowThresholdDeg"), c.rollStart);
    EXPECT_TRUE(f.present("mode"));
    EXPECT_TRUE(f.present("residualDewarp"));
    for (const char* row : {"strength", "maxCorrectionDeg", "horizonPitchTrimDeg", "gravityAssistStrength",
                            "pitchFollowThresholdDeg", "yawAnchorDeg", "continuousYaw"})
      EXPECT_TRUE(f.enabled(row)) << row << ": the stabilization rows are never greyed";
  }
}

TEST(SettingsFormPresence, OutputRowsFollowFormatAndCodec) {
  struct Case {
    OutputMode output;
    StereoVideoCodec codec;
    bool videoRows, codecEnabled, bitrate, panoMapStep, residualSwitchEnabled;
  };
  const Case cases[] = {
      {OutputMode::stabilizedSbsERP, StereoVideoCodec::hevcMain10, true, true, true, false, true},
      {OutputMode::stabilizedSbsERP, StereoVideoCodec::proRes422, true, true, false, false, true},
      {OutputMode::stabilizedMVHEVCERP, StereoVideoCodec::proRes422, true, false, true, false, true},
      {OutputMode::stabilizedDualFisheye, StereoVideoCodec::hevcMain10, true, false, true, false, true},
      {OutputMode::stabilizedDualFisheye, StereoVideoCodec::proRes422, true, false, true, false, true},
      {OutputMode::resolvePanoMapPackage, StereoVideoCodec::hevcMain10, false, false, false, true, false},
  };
  FormRig f;
  f.expandAll();
  for (bool residual : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rawValue(c.output)) + " " + std::string(rawValue(c.codec)) + " residual " +
                   std::to_string(residual));
      f.change([&](StabSettings& s) {
        s.outputMode = c.output;
        s.codec = c.codec;
        s.residualDewarp = residual;
      });
      EXPECT_EQ(f.present("resolution"), c.videoRows);
      EXPECT_EQ(f.present("codec"), c.videoRows);
      EXPECT_EQ(f.enabled("codec"), c.codecEnabled);
      EXPECT_EQ(f.present("bitrateMbps"), c.bitrate);
      EXPECT_EQ(f.present("panoMapKeyframeStep"), c.panoMapStep);
      EXPECT_EQ(f.enabled("residualDewarp"), c.residualSwitchEnabled);
      EXPECT_EQ(f.get<QCheckBox>("residualDewarp")->isChecked(), residual) << "greying keeps the switch's value";
      EXPECT_EQ(f.present("residualDewarpGroup"), residual) << "the group follows the value, not the greying";
      for (const char* row : {"outputMode", "includeAudio", "exportLensProfile", "lensDistortionEnabled",
                              "inputFovDeg", "outputFovDeg", "widthPerEye", "heightPerEye", "alignmentPath"}) {
        EXPECT_TRUE(f.present(row)) << row;
        EXPECT_TRUE(f.enabled(row)) << row;
      }
      EXPECT_EQ(f.settings().codec, c.codec) << "a greyed or removed codec row keeps its value";
    }
  }
}

TEST(SettingsFormPresence, RowCorrectionSwitchGreysItsRowsButNotTheCaption) {
  FormRig f;
  f.expandAll();
  f.change([](StabSettings& s) {
    s.rollingShutterReadoutMs = 12.5;
    s.rollingShutterStrength = 0.35;
    s.rollingShutterScanDirection = RollingShutterScanDirection::bottomToTop;
  });
  for (bool on : {true, false, true}) {
    const int before = f.writes();
    f.click("rollingShutter");
    EXPECT_EQ(f.writes(), before + 1);
    ASSERT_EQ(f.settings().rollingShutter, !on);
    for (const char* row : {"rollingShutterReadoutMs", "rollingShutterStrength", "rollingShutterScanDirection"})
      EXPECT_EQ(f.enabled(row), !on) << row;
    EXPECT_TRUE(f.enabled("readoutCaption"));
    EXPECT_TRUE(f.present("rollingShutterReadoutMs"));
    EXPECT_EQ(f.get<SliderRow>("rollingShutterReadoutMs")->valueLabel()->text(), "12.50 ms");
    EXPECT_EQ(f.get<SliderRow>("rollingShutterStrength")->valueLabel()->text(), "0.35");
    EXPECT_EQ(f.get<QComboBox>("rollingShutterScanDirection")->currentIndex(), 1);
  }
  EXPECT_EQ(f.settings().rollingShutterReadoutMs, 12.5);
  EXPECT_EQ(f.settings().rollingShutterStrength, 0.35);
}

// Values of rows that a mode or output change removes come back unchanged with the row.
TEST(SettingsFormPresence, RemovedRowsKeepTheirValues) {
  FormRig f;
  f.expandAll();
  f.change([](StabSettings& s) {
    s.mode = StabilizationMode::lock;
    s.gravityAssistStrength = 0.45;
    s.maxCorrectionDeg = 35;
    s.pitchFollowEnabled = true;
    s.pitchFollowThresholdDeg = 22;
    s.bitrateMbps = 350;
  });
  const StabSettings before = f.settings();
  f.click("mode.off");
  f.click("pitchFollowEnabled");
  f.change([](StabSettings& s) { s.outputMode = OutputMode::resolvePanoMapPackage; });
  EXPECT_FALSE(f.present("gravityAssistStrength"));
  EXPECT_FALSE(f.present("bitrateMbps"));
  f.change([](StabSettings& s) { s.outputMode = OutputMode::stabilizedSbsERP; });
  f.click("pitchFollowEnabled");
  f.click("mode.lock");
  EXPECT_EQ(f.settings(), before);
  EXPECT_EQ(f.get<SliderRow>("gravityAssistStrength")->valueLabel()->text(), "0.45");
  EXPECT_EQ(f.get<SliderRow>("maxCorrectionDeg")->valueLabel()->text(), "35.0°");
  EXPECT_EQ(f.get<SliderRow>("pitchFollowThresholdDeg")->valueLabel()->text(), "22°");
  EXPECT_EQ(f.get<NumberFieldRow>("bitrateMbps")->field()->text(), "350");
}

// The drone note and the horizon-lock caption by clip: none selected, probe pending, camera, drone.
TEST(SettingsFormPresence, DroneNoteAndLockCaptionFollowTheSelectedClip) {
  testkit::TemporaryDirectory dir;
  const auto camera = apptest::writeClip(dir.file("camera.vad"), {.telemetry = apptest::ClipTelemetry::camera});
  const auto drone = apptest::writeClip(dir.file("drone.vad"), {.telemetry = apptest::ClipTelemetry::drone});
  auto executor = std::make_unique<fakes::DeferredExecutor>();
  fakes::DeferredExecutor& probes = *executor;
  FormRig f(420, std::move(executor));
  f.change([](StabSettings& s) { s.mode = StabilizationMode::lock; });
  const QString horizon = fakes::inUserLanguage("锁定世界地平线,yaw 平滑跟随。", "Locks the world horizon; yaw follows smoothly.");
  const QString downLooking =
      fakes::inUserLanguage("俯视相机无法拉平到地平线:锁横滚、俯仰自动跟随。",
                            "A down-looking camera can't be pitch-levelled: roll locks, pitch follows automatically.");
  auto expectShown = [&](bool note, const QString& caption) {
    EXPECT_EQ(f.present("droneNote"), note);
    EXPECT_EQ(f.get<QLabel>("lockCaption")->text(), caption);
  };
  {
    SCOPED_TRACE("no clip");
    expectShown(false, horizon);
  }
  f.model().addDroppedURLs({QUrl::fromLocalFile(QString::fromStdString(drone.string()))});
  {
    SCOPED_TRACE("drone test not finished");
    expectShown(false, horizon);
  }
  settle(probes);
  ASSERT_EQ(f.model().files().at(0).isDrone, true);
  {
    SCOPED_TRACE("drone");
    expectShown(true, downLooking);
    f.change([](StabSettings& s) { s.mode = StabilizationMode::off; });
    EXPECT_TRUE(f.present("droneNote")) << "the note shows in every mode";
    f.change([](StabSettings& s) { s.mode = StabilizationMode::lock; });
  }
  f.model().addDroppedURLs({QUrl::fromLocalFile(QString::fromStdString(camera.string()))});
  settle(probes);
  f.model().select(f.model().files().at(1).id, true);
  ASSERT_EQ(f.model().files().at(1).isDrone, false);
  {
    SCOPED_TRACE("camera");
    expectShown(false, horizon);
  }
}

TEST(SettingsFormPresence, GroupsStartCollapsedAndTheResidualGroupFollowsItsSwitch) {
  FormRig f;
  for (const char* group : {"advancedStabilizationGroup", "rollingShutterGroup", "lensGeometryGroup"}) {
    EXPECT_TRUE(f.present(group)) << group;
    EXPECT_FALSE(f.get<CollapsibleGroup>(group)->isExpanded()) << group;
  }
  EXPECT_FALSE(f.present("residualDewarpGroup"));
  f.get<CollapsibleGroup>("advancedStabilizationGroup")->setExpanded(true);
  f.click("residualDewarp");
  ASSERT_TRUE(f.settings().residualDewarp);
  auto* group = f.get<CollapsibleGroup>("residualDewarpGroup");
  EXPECT_TRUE(f.present("residualDewarpGroup"));
  EXPECT_FALSE(group->isExpanded());
  EXPECT_FALSE(f.present("residualGrid")) << "collapsed";
  // Directly below "Advanced: Stabilization" in the form.
  QWidget* content = f.get("settingsContent");
  auto* layout = content->layout();
  EXPECT_EQ(layout->indexOf(group), layout->indexOf(f.get("advancedStabilizationGroup")) + 1);
  EXPECT_TRUE(f.get<CollapsibleGroup>("advancedStabilizationGroup")->isExpanded()) << "expansion is kept";
  f.click("residualDewarp");
  EXPECT_FALSE(f.present("residualDewarpGroup"));
}

}  // namespace
}  // namespace qm
