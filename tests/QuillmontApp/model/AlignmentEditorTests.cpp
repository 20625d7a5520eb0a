// The stereo alignment editor and the automatic alignment in the model, on testkit clips, with
// the fake clock for the right eye's re-render.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUrl>
#include <fstream>

#include "QuillmontApp/AppTestClips.hpp"
#include "QuillmontApp/core/AlignmentCalibrationFile.hpp"
#include "QuillmontApp/fakes/ModelRig.hpp"
#include "VADCore/AtomicFile.hpp"
#include "VADCore/PrivateTemporaryFolder.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using apptest::writeClip;
using fakes::deliverPostedResults;
using fakes::inUserLanguage;
using fakes::ModelRig;
using namespace std::chrono_literals;

using fakes::urlOf;

std::size_t temporaryPicturesNamed(const std::string& prefix) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(privateTemporaryFolder()))
    if (entry.path().filename().string().starts_with(prefix)) ++count;
  return count;
}

const QString kNudge = inUserLanguage("微调 Pitch/Yaw/Roll 使远景重合(红青叠加更直观)",
                                      "Nudge Pitch/Yaw/Roll until the far background overlaps (use anaglyph)");

struct AlignmentEditor : ::testing::Test {
  testkit::TemporaryDirectory dir;
  fs::path clip = writeClip(dir.file("walk.vad"));
  ModelRig rig;
  AppModel& model = *rig.model;

  void SetUp() override {
    model.addDroppedURLs({urlOf(clip)});
    deliverPostedResults();
    ASSERT_EQ(model.files().at(0).widthPerEye, 96);
  }
  void setAngles(double yaw, double pitch, double roll, double fovScale) {
    model.setAlignYawDeg(yaw);
    model.setAlignPitchDeg(pitch);
    model.setAlignRollDeg(roll);
    model.setAlignFovScale(fovScale);
  }
};

TEST_F(AlignmentEditor, OpeningRendersBothEyesOnAWorker) {
  QSignalSpy busy(&model, &AppModel::alignBusyChanged);
  model.openAlignmentEditor();
  EXPECT_TRUE(model.alignBusy());
  EXPECT_TRUE(model.showAlignment());
  EXPECT_EQ(model.status(), inUserLanguage("正在渲染左右眼用于对齐…", "Rendering eyes for alignment…"));
  EXPECT_EQ(model.alignPreviewSize(), 768) << "a 96-pixel eye renders at the smallest size";
  EXPECT_EQ(model.alignProjection(), OutputProjectionKind::equirectangular);
  EXPECT_EQ(model.alignPreviewFov(), model.settings().outputFovDeg);
  deliverPostedResults();

  EXPECT_FALSE(model.alignBusy());
  EXPECT_EQ(busy.count(), 2);
  EXPECT_EQ(model.status(), kNudge);
  ASSERT_TRUE(model.alignLeftImage());
  ASSERT_TRUE(model.alignRightImage());
  EXPECT_EQ(model.alignLeftImage()->width(), 768);
  EXPECT_EQ(model.alignRightImage()->height(), 768);
  ASSERT_TRUE(model.alignRightSrcURL());
  EXPECT_TRUE(fs::exists(*model.alignLeftSrcURL()));
  EXPECT_TRUE(fs::exists(*model.alignRightSrcURL()));
}

TEST_F(AlignmentEditor, TheEyeSizeIsCappedForAnUnprobedClip) {
  ModelRig held(std::make_unique<fakes::DeferredExecutor>());
  held.model->addDroppedURLs({urlOf(clip)});  // its probe is held: width 0
  StabSettings s = held.model->settings();
  s.widthPerEye = 100000;
  s.outputMode = OutputMode::resolvePanoMapPackage;
  s.inputFovDeg = 207.68;
  held.model->setSettings(s);
  held.model->openAlignmentEditor();
  EXPECT_EQ(held.model->alignPreviewSize(), 5760);
  EXPECT_EQ(held.model->alignProjection(), OutputProjectionKind::equidistantFisheye);
  EXPECT_EQ(held.model->alignPreviewFov(), 207.68);
  // Opening again or measuring while it works does nothing.
  held.model->openAlignmentEditor();
  held.model->autoAlignStereo();
  EXPECT_EQ(static_cast<fakes::DeferredExecutor*>(held.executor)->pending.size(), 2u) << "the probe and one opening";
}

TEST_F(AlignmentEditor, FiveQuickChangesGiveOneRightEyeRender) {
  model.openAlignmentEditor();
  deliverPostedResults();
  QSignalSpy renders(&model, &AppModel::alignRightImageChanged);
  QSignalSpy lefts(&model, &AppModel::alignLeftImageChanged);
  const auto before = model.alignRightImage();
  for (int i = 1; i <= 5; ++i) {
    model.setAlignYawDeg(i * 2.0);
    model.rerenderAlignmentRightEye();
    rig.scheduler.advance(50ms);
    deliverPostedResults();
  }
  EXPECT_EQ(renders.count(), 0);
  rig.scheduler.advance(69ms);  // 119 ms after the last change
  deliverPostedResults();
  EXPECT_EQ(renders.count(), 0);
  rig.scheduler.advance(1ms);
  deliverPostedResults();
  EXPECT_EQ(renders.count(), 1);
  EXPECT_EQ(lefts.count(), 0);
  EXPECT_NE(model.alignRightImage(), before);

  // Reset: neutral angles and one more render.
  model.resetAlignment();
  EXPECT_EQ(model.alignYawDeg(), 0);
  EXPECT_EQ(model.alignFovScale(), 1.0);
  rig.scheduler.advance(120ms);
  deliverPostedResults();
  EXPECT_EQ(renders.count(), 2);
}

TEST_F(AlignmentEditor, ClosingRemovesTheRawEyesAndDropsPendingRenders) {
  model.openAlignmentEditor();
  deliverPostedResults();
  const fs::path left = *model.alignLeftSrcURL(), right = *model.alignRightSrcURL();
  QSignalSpy renders(&model, &AppModel::alignRightImageChanged);
  model.setAlignRollDeg(3);
  model.rerenderAlignmentRightEye();
  model.setShowAlignment(false);
  rig.scheduler.advance(1s);
  deliverPostedResults();
  EXPECT_EQ(renders.count(), 0);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(right));
  EXPECT_FALSE(model.alignRightSrcURL());
  EXPECT_EQ(model.alignRollDeg(), 3) << "closing keeps the angles";

  // A new opening removes nothing of its own until it closes; the model's end removes it too.
  model.openAlignmentEditor();
  deliverPostedResults();
  const fs::path again = *model.alignRightSrcURL();
  EXPECT_TRUE(fs::exists(again));
  rig.model.reset();
  EXPECT_FALSE(fs::exists(again));
  EXPECT_EQ(temporaryPicturesNamed("vad_align_"), 0u);
}

TEST_F(AlignmentEditor, SaveThenReopenGivesTheSameAlignment) {
  model.openAlignmentEditor();
  deliverPostedResults();
  setAngles(1.5, -0.5, 2.25, 1.01);
  model.saveAlignment();

  const fs::path file = dir.path() / "calibration" / "walk_alignment_fisheye.json";
  EXPECT_EQ(model.settings().alignmentPath, file.string());
  EXPECT_EQ(rig.store.values.at(AppModel::kSettingsKey).find("walk_alignment_fisheye.json") != std::string::npos, true)
      << "the settings are persisted";
  EXPECT_EQ(model.status(), inUserLanguage("已保存对齐 → ", "Saved alignment → ") + "walk_alignment_fisheye.json");
  EXPECT_FALSE(model.showAlignment());
  EXPECT_EQ(temporaryPicturesNamed("vad_align_"), 0u);
  const Json json = parseJson(readWholeFile(file));
  EXPECT_EQ(json["name"], "manual_alignment_fisheye");
  EXPECT_FALSE(json.contains("erpSpaceAlignment"));

  setAngles(0, 0, 0, 1);
  model.openAlignmentEditor();
  EXPECT_EQ(model.alignYawDeg(), 1.5);
  EXPECT_EQ(model.alignPitchDeg(), -0.5);
  EXPECT_EQ(model.alignRollDeg(), 2.25);
  EXPECT_EQ(model.alignFovScale(), 1.01);
  deliverPostedResults();
  EXPECT_FALSE(model.alignBusy());

  // Saving again replaces the same file.
  model.setAlignYawDeg(-4);
  model.saveAlignment();
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  EXPECT_EQ(AlignmentCalibrationFile::readRightEyeAlignment(file.string())->yawDeg, -4);
}

TEST_F(AlignmentEditor, FailuresReportAndKeepTheSettings) {
  // The calibration folder cannot be made: a file has its name.
  std::ofstream(dir.file("calibration")) << "x";
  model.openAlignmentEditor();
  deliverPostedResults();
  model.saveAlignment();
  EXPECT_TRUE(model.status().startsWith(inUserLanguage("无法保存对齐：", "Could not save alignment: ")))
      << model.status().toStdString();
  EXPECT_TRUE(model.showAlignment());
  EXPECT_EQ(model.settings().alignmentPath, "");

  // A play time past the clip's end: the extraction fails and the sheet closes.
  const auto shown = model.alignLeftImage();
  rig.player.playhead = 50;
  rig.scheduler.advance(100ms);
  model.openAlignmentEditor();
  deliverPostedResults();
  EXPECT_TRUE(model.status().startsWith(inUserLanguage("对齐渲染失败：", "Alignment render failed: ")))
      << model.status().toStdString();
  EXPECT_FALSE(model.showAlignment());
  EXPECT_FALSE(model.alignBusy());
  EXPECT_EQ(model.alignLeftImage(), shown) << "the earlier pictures stay";
  EXPECT_EQ(temporaryPicturesNamed("vad_align_"), 0u);
}

TEST(AlignmentEditorLifetime, TheModelGoesWhileTheToolsRunOnRealWorkers) {
  testkit::TemporaryDirectory dir;
  const fs::path clip = writeClip(dir.file("walk.vad"));
  for (int tool = 0; tool < 2; ++tool) {
    auto rig = std::make_unique<ModelRig>(std::make_unique<ThreadPoolExecutor>(2));
    rig->model->addDroppedURLs({urlOf(clip)});
    if (tool == 0)
      rig->model->openAlignmentEditor();
    else
      rig->model->autoAlignStereo();
    EXPECT_TRUE(rig->model->alignBusy());
    rig.reset();  // joins the workers; their results are never delivered
    deliverPostedResults();
  }
  EXPECT_EQ(temporaryPicturesNamed("vad_autoalign_"), 0u);
}

TEST(AutoAlignment, MeasuresASceneClipAndPointsTheSettingsAtItsFile) {
  testkit::TemporaryDirectory dir;
  const fs::path clip = dir.file("scene.vad");
  apptest::writeTurnedRightEyeSceneClip(clip);

  ModelRig rig;
  AppModel& model = *rig.model;
  model.addDroppedURLs({urlOf(clip)});
  deliverPostedResults();
  StabSettings s = model.settings();
  s.inputFovDeg = 190;
  s.lensDistortionEnabled = false;
  model.setSettings(s);
  model.setAlignYawDeg(7);
  model.setAlignPitchDeg(3);
  model.setAlignFovScale(1.2);

  model.autoAlignStereo();
  EXPECT_TRUE(model.alignBusy());
  EXPECT_EQ(model.status(), inUserLanguage("自动立体对齐分析中…", "Auto stereo alignment…"));
  deliverPostedResults();
  EXPECT_FALSE(model.alignBusy());

  const fs::path file = dir.path() / "calibration" / "scene_auto_fisheye.json";
  ASSERT_EQ(model.settings().alignmentPath, file.string()) << model.status().toStdString();
  const StereoAlignmentCalibration calibration = StereoAlignmentCalibration::fromJson(parseJson(readWholeFile(file)));
  EXPECT_EQ(calibration.name, "vad_auto_rotation");
  const ManualEyeAlignment& a = *calibration.fisheyeSpaceAlignment;
  EXPECT_NEAR(a.yawDeg, 1.5, 0.15);
  EXPECT_NEAR(a.pitchDeg, -0.8, 0.15);
  EXPECT_NEAR(a.rollDeg, 2.0, 0.15);
  EXPECT_EQ(a.fovScale, 1.0);
  // Only the roll reaches the editor's fields.
  EXPECT_EQ(model.alignRollDeg(), a.rollDeg);
  EXPECT_EQ(model.alignYawDeg(), 7);
  EXPECT_EQ(model.alignPitchDeg(), 3);
  EXPECT_EQ(model.alignFovScale(), 1.2);
  EXPECT_TRUE(model.status().startsWith(
      inUserLanguage("自动对齐(射线解算):yaw=", "Auto-align (ray solve): yaw=")));
  EXPECT_EQ(temporaryPicturesNamed("vad_autoalign_"), 0u);
}

TEST(AutoAlignment, BlankFramesFailAndLeaveTheSettings) {
  testkit::TemporaryDirectory dir;
  const fs::path clip = writeClip(dir.file("grey.vad"), {.leftWidth = 64, .leftHeight = 64, .rightWidth = 64,
                                                         .rightHeight = 64});
  ModelRig rig;
  rig.model->autoAlignStereo();  // no clip: nothing
  EXPECT_FALSE(rig.model->alignBusy());
  rig.model->addDroppedURLs({urlOf(clip)});
  deliverPostedResults();
  rig.model->autoAlignStereo();
  deliverPostedResults();
  EXPECT_EQ(rig.model->status(), inUserLanguage("自动对齐失败:", "Auto alignment failed: ") +
                                     "rotation solve failed (insufficient correspondences)");
  EXPECT_EQ(rig.model->settings().alignmentPath, "");
  EXPECT_FALSE(fs::exists(dir.path() / "calibration"));
  EXPECT_FALSE(rig.model->alignBusy());
}

}  // namespace
}  // namespace qm
