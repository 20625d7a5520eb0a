// The alignment editor on a real model: what its controls write, that the field-of-view scale
// renders nothing, and what Return does. Return in a number field commits the typed value and
// stays in the editor; Return anywhere else is "Save & Use". A typed value is never lost: every
// way out of the editor commits it first.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <filesystem>

#include "QuillmontApp/ExportTestScenes.hpp"
#include "QuillmontApp/fakes/ModelRig.hpp"
#include "QuillmontApp/ui/AlignmentCanvas.hpp"
#include "QuillmontApp/ui/AlignmentEditorDialog.hpp"
#include "QuillmontApp/ui/AlignmentNumberField.hpp"
#include "QuillmontApp/ui/WheelTestSupport.hpp"
#include "VADCore/Json.hpp"
#include "VADStereoAlignment/StereoAlignmentCalibration.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using fakes::deliverPostedResults;

// A model with a scene clip selected and its editor open, both eyes rendered.
struct EditorRig {
  testkit::TemporaryDirectory dir;
  fakes::ModelRig rig;
  fs::path clip = dir.file("scene.vad");
  std::unique_ptr<AlignmentEditorDialog> dialog;

  explicit EditorRig(bool open = true) {
    apptest::writeSceneClip(clip, apptest::shakingCamera);
    rig.model->addDroppedURLs({QUrl::fromLocalFile(QString::fromStdString(clip.string()))});
    deliverPostedResults();
    rig.model->select(rig.model->files().front().id, true);
    if (open) {
      rig.model->openAlignmentEditor();
      settle();
    }
    dialog = std::make_unique<AlignmentEditorDialog>(*rig.model);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }
  void settle() {
    for (int i = 0; i < 5; ++i) deliverPostedResults();
  }
  AppModel& model() { return *rig.model; }
  AlignmentNumberField* field(const char* name) { return dialog->findChild<AlignmentNumberField*>(name); }
  QPushButton* button(const char* name) { return dialog->findChild<QPushButton*>(name); }
  fs::path savedFile() const { return dir.file("calibration") / "scene_alignment_fisheye.json"; }
  // Types into a field without finishing.
  void type(AlignmentNumberField* f, const QString& text) {
    f->setFocus();
    auto* edit = f->findChild<QLineEdit*>();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
};

TEST(AlignmentEditorDialog, ReturnInANumberFieldCommitsAndStays) {
  EditorRig e;
  ASSERT_TRUE(e.model().showAlignment());
  e.type(e.field("alignYawDeg"), QStringLiteral("1.5"));
  EXPECT_EQ(e.model().alignYawDeg(), 0) << "nothing is written while typing";
  QTest::keyClick(e.field("alignYawDeg"), Qt::Key_Return);
  EXPECT_DOUBLE_EQ(e.model().alignYawDeg(), 1.5);
  EXPECT_TRUE(e.model().showAlignment());
  EXPECT_TRUE(e.dialog->isVisible());
  EXPECT_FALSE(fs::exists(e.savedFile()));
  QTest::keyClick(e.field("alignPitchDeg"), Qt::Key_Enter);
  EXPECT_FALSE(fs::exists(e.savedFile()));

  // Return with the focus outside the fields saves and closes.
  e.dialog->canvas()->setFocus();
  QTest::keyClick(e.dialog->canvas(), Qt::Key_Return);
  ASSERT_TRUE(fs::exists(e.savedFile()));
  EXPECT_FALSE(e.model().showAlignment());
  const auto saved = StereoAlignmentCalibration::fromJson(readJsonFile(e.savedFile()));
  ASSERT_TRUE(saved.fisheyeSpaceAlignment);
  EXPECT_DOUBLE_EQ(saved.fisheyeSpaceAlignment->yawDeg, 1.5);
}

TEST(AlignmentEditorDialog, ATypedValueIsNeverLost) {
  EditorRig e;
  // Typed, then "Save & Use" pressed without leaving the field (a click that takes no focus).
  e.type(e.field("alignPitchDeg"), QStringLiteral("2.25"));
  e.type(e.field("alignFovScale"), QStringLiteral("1.04"));
  e.button("saveAlignment")->click();
  ASSERT_TRUE(fs::exists(e.savedFile()));
  const auto saved = StereoAlignmentCalibration::fromJson(readJsonFile(e.savedFile()));
  EXPECT_DOUBLE_EQ(saved.fisheyeSpaceAlignment->pitchDeg, 2.25);
  EXPECT_DOUBLE_EQ(saved.fisheyeSpaceAlignment->fovScale, 1.04);

  // Typed, then Escape: the editor closes and the model keeps the value.
  EditorRig again;
  again.type(again.field("alignRollDeg"), QStringLiteral("-0.75"));
  QTest::keyClick(again.field("alignRollDeg"), Qt::Key_Escape);
  EXPECT_DOUBLE_EQ(again.model().alignRollDeg(), -0.75);
  EXPECT_FALSE(again.model().showAlignment());
}

TEST(AlignmentEditorDialog, FieldsHoldTheirBoundsAndShowThreeDecimals) {
  EditorRig e(false);
  // A digit that would pass the bound is not taken; a stepper stops at the bound.
  e.type(e.field("alignYawDeg"), QStringLiteral("60"));
  QTest::keyClick(e.field("alignYawDeg"), Qt::Key_Return);
  EXPECT_EQ(e.model().alignYawDeg(), 6);
  e.model().setAlignYawDeg(44.99);
  QTest::keyClick(e.field("alignYawDeg"), Qt::Key_Up);
  QTest::keyClick(e.field("alignYawDeg"), Qt::Key_Up);
  EXPECT_EQ(e.model().alignYawDeg(), 45);
  e.type(e.field("alignPitchDeg"), QStringLiteral("-45.5"));
  QTest::keyClick(e.field("alignPitchDeg"), Qt::Key_Return);
  EXPECT_GE(e.model().alignPitchDeg(), -45);
  e.type(e.field("alignFovScale"), QStringLiteral("0.2"));
  QTest::keyClick(e.field("alignFovScale"), Qt::Key_Return);
  EXPECT_EQ(e.model().alignFovScale(), 0.5);
  // Steps of 0.02 degrees and 0.001 of scale.
  QTest::keyClick(e.field("alignRollDeg"), Qt::Key_Up);
  EXPECT_DOUBLE_EQ(e.model().alignRollDeg(), 0.02);
  QTest::keyClick(e.field("alignFovScale"), Qt::Key_Up);
  EXPECT_DOUBLE_EQ(e.model().alignFovScale(), 0.501);
  e.model().setAlignPitchDeg(1.23456);
  EXPECT_EQ(e.field("alignPitchDeg")->text(), QLocale().toString(1.235, 'f', 3));
}

TEST(AlignmentEditorDialog, TheWheelStepsOnlyTheFieldWithTheFocus) {
  EditorRig e(false);
  e.dialog->canvas()->setFocus();
  for (const char* name : {"alignPitchDeg", "alignYawDeg", "alignRollDeg", "alignFovScale"}) {
    SCOPED_TRACE(name);
    AlignmentNumberField* field = e.field(name);
    const double before = field->value();
    uitest::turnWheel(field, 1);
    EXPECT_EQ(field->value(), before) << "the pointer passing over a field changes nothing";
    EXPECT_FALSE(field->hasFocus());
    field->setFocus(Qt::MouseFocusReason);
    uitest::turnWheel(field, 1);
    EXPECT_GT(field->value(), before);
  }
  EXPECT_GT(e.model().alignRollDeg(), 0);
}

TEST(AlignmentEditorDialog, FovScaleRendersNothingWhileAnglesRenderTheRightEye) {
  EditorRig e;
  ASSERT_TRUE(e.model().alignRightImage());
  const std::size_t idle = e.rig.scheduler.activeTimers();
  e.type(e.field("alignFovScale"), QStringLiteral("1.2"));
  QTest::keyClick(e.field("alignFovScale"), Qt::Key_Return);
  EXPECT_DOUBLE_EQ(e.model().alignFovScale(), 1.2);
  EXPECT_EQ(e.rig.scheduler.activeTimers(), idle) << "no re-render was asked for";
  // An angle asks for one, which comes 120 ms later.
  const auto before = e.model().alignRightImage();
  QSignalSpy rendered(&e.model(), &AppModel::alignRightImageChanged);
  QTest::keyClick(e.field("alignYawDeg"), Qt::Key_Up);
  EXPECT_EQ(e.rig.scheduler.activeTimers(), idle + 1);
  e.rig.scheduler.advance(std::chrono::milliseconds(120));
  e.settle();
  EXPECT_EQ(rendered.count(), 1);
  EXPECT_NE(e.model().alignRightImage(), before);
}

TEST(AlignmentEditorDialog, DraggingWritesYawAndPitchAndPanWritesNothing) {
  EditorRig e(false);
  AlignmentCanvas* canvas = e.dialog->canvas();
  const QPointF start(100, 100);
  const auto send = [&](QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, canvas->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &event);
  };
  const double side = canvas->side();
  send(QEvent::MouseButtonPress, start);
  send(QEvent::MouseMove, start + QPointF(side / 4, -side / 10));
  send(QEvent::MouseButtonRelease, start + QPointF(side / 4, -side / 10));
  EXPECT_NEAR(e.model().alignYawDeg(), 5, 1e-9);
  EXPECT_NEAR(e.model().alignPitchDeg(), -2, 1e-9);
  EXPECT_EQ(e.field("alignYawDeg")->value(), 5);

  e.dialog->findChild<QPushButton*>("dragMode_pan")->click();
  send(QEvent::MouseButtonPress, start);
  send(QEvent::MouseMove, start + QPointF(40, 40));
  send(QEvent::MouseButtonRelease, start + QPointF(40, 40));
  EXPECT_NEAR(e.model().alignYawDeg(), 5, 1e-9);
  EXPECT_EQ(canvas->panX(), 40);
  // "Fit" returns the view and leaves the values.
  e.button("fit")->click();
  EXPECT_EQ(canvas->panX(), 0);
  EXPECT_NEAR(e.model().alignYawDeg(), 5, 1e-9);
}

TEST(AlignmentEditorDialog, ControlsAndTexts) {
  EditorRig e(false);
  const auto text = [&](const char* name) { return e.button(name)->text(); };
  EXPECT_EQ(text("resetAlignment"), fakes::inUserLanguage("重置对齐", "Reset Alignment"));
  EXPECT_EQ(text("cancelAlignment"), fakes::inUserLanguage("取消", "Cancel"));
  EXPECT_EQ(text("saveAlignment").replace("&&", "&"), fakes::inUserLanguage("保存并使用", "Save & Use"));
  EXPECT_FALSE(text("saveAlignment").remove("&&").contains(QLatin1Char('&'))) << "no mnemonic";
  EXPECT_EQ(text("fit"), fakes::inUserLanguage("适合", "Fit"));
  EXPECT_EQ(text("dragMode_align"), fakes::inUserLanguage("拖动 = 移动右眼", "Drag = Move Right Eye"));
  EXPECT_EQ(text("dragMode_pan"), fakes::inUserLanguage("拖动 = 平移视图", "Drag = Pan View"));
  EXPECT_TRUE(e.button("saveAlignment")->isDefault());
  EXPECT_TRUE(e.dialog->findChild<QCheckBox*>("loupe")->isChecked());
  // The anaglyph switch is the model's.
  auto* anaglyph = e.dialog->findChild<QCheckBox*>("anaglyph");
  EXPECT_EQ(anaglyph->isChecked(), e.model().alignAnaglyph());
  anaglyph->click();
  EXPECT_EQ(anaglyph->isChecked(), e.model().alignAnaglyph());
  // Zoom 1 to 8, shown with one decimal.
  auto* zoom = e.dialog->findChild<QSlider*>("zoom");
  zoom->setValue(400);
  EXPECT_EQ(e.dialog->canvas()->zoom(), 4);
  EXPECT_EQ(e.dialog->findChild<QLabel*>("zoomText")->text(), QStringLiteral("4.0×"));
  zoom->setValue(10000);
  EXPECT_EQ(e.dialog->canvas()->zoom(), 8);
  // Reset: the values go back to neutral.
  e.model().setAlignRollDeg(3);
  e.button("resetAlignment")->click();
  EXPECT_EQ(e.model().alignRollDeg(), 0);
  EXPECT_EQ(e.field("alignRollDeg")->value(), 0);
  // Without a selected clip, Save & Use is greyed and Return does nothing.
  e.model().removeFile(e.model().files().front().id);
  EXPECT_FALSE(e.button("saveAlignment")->isEnabled());
  e.dialog->canvas()->setFocus();
  QTest::keyClick(e.dialog->canvas(), Qt::Key_Return);
  EXPECT_FALSE(fs::exists(e.savedFile()));
}

}  // namespace
}  // namespace qm
