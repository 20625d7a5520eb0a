// The player pane: what is enabled with and without a clip, the slider's range and its seeks,
// the playhead and range texts, and one model call per button press.

#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include "QuillmontApp/ui/ElidedLabel.hpp"
#include "QuillmontApp/ui/WindowTestSupport.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using fakes::inUserLanguage;
using uitest::WindowRig;

TEST(PreviewView, EnabledControlsWithAndWithoutAClip) {
  testkit::TemporaryDirectory dir;
  WindowRig w;
  struct Row {
    const char* name;
    bool withoutClip;
    bool withClip;
  };
  const Row rows[] = {{"playPause", false, true}, {"addSegment", false, true}, {"setIn", true, true},
                      {"setOut", true, true},     {"timeSlider", true, true}};
  QSlider* slider = w.get<QSlider>("timeSlider");
  for (const Row& row : rows) EXPECT_EQ(w.get(row.name)->isEnabled(), row.withoutClip) << row.name;
  EXPECT_EQ(slider->maximum(), 60) << "0 ... 0.1 s without a clip";
  EXPECT_EQ(w.get<ElidedLabel>("previewLabel")->fullText(), inUserLanguage("未选择文件", "No file selected"));

  w.addClip(apptest::writeClip(dir.file("CAM_0001.vad"), {.frames = 30}));  // 1.001 s
  for (const Row& row : rows) EXPECT_EQ(w.get(row.name)->isEnabled(), row.withClip) << row.name;
  EXPECT_EQ(slider->maximum(), 601);
  EXPECT_EQ(w.get<ElidedLabel>("previewLabel")->fullText(), "CAM_0001.vad");
  // The buttons of the live preview and the alignment editor are not there yet.
  EXPECT_EQ(w.preview().findChildren<QAbstractButton*>().size(), 4);

  // A clip shorter than 0.1 s still spans 0 ... 0.1 s.
  w.model().removeFile(w.model().files().front().id);
  w.addClip(apptest::writeClip(dir.file("short.vad"), {.frames = 1}));
  EXPECT_EQ(slider->maximum(), 60);
}

TEST(PreviewView, SliderSeeksThePlayerOncePerMoveAndFollowsThePlayhead) {
  testkit::TemporaryDirectory dir;
  WindowRig w;
  w.addClip(apptest::writeClip(dir.file("long.vad"), {.frames = 15, .frameDuration = 30000}));  // 15 s
  QSlider* slider = w.get<QSlider>("timeSlider");
  const int writes = w.rig.store.writeCount;

  // The user drags to 12.3456 s: the nearest position is 7407/600 s, sought exactly.
  slider->setSliderDown(true);
  slider->setSliderPosition(static_cast<int>(std::lround(12.3456 * 600)));
  slider->setSliderDown(false);
  ASSERT_EQ(w.rig.player.seeks.size(), 1u);
  EXPECT_EQ(w.rig.player.seeks[0], 7407.0 / 600.0);
  EXPECT_EQ(w.model().currentTime(), 7407.0 / 600.0);
  EXPECT_EQ(w.get<QLabel>("playheadText")->text(), "t = 0:12.3");

  // A key press is one step, one seek.
  slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(w.rig.player.seeks.size(), 2u);

  // The playhead moving while playing moves the slider and seeks nothing; nothing is stored.
  w.playheadTo(3.5);
  EXPECT_EQ(slider->value(), 2100);
  EXPECT_EQ(w.get<QLabel>("playheadText")->text(), "t = 0:03.5");
  EXPECT_EQ(w.rig.player.seeks.size(), 2u);
  EXPECT_EQ(w.rig.store.writeCount, writes);
}

TEST(PreviewView, ButtonsCallTheModelAndTheTextsFollow) {
  testkit::TemporaryDirectory dir;
  WindowRig w;
  w.addClip(apptest::writeClip(dir.file("clip.vad"), {.frames = 10, .frameDuration = 30000}));  // 10 s
  EXPECT_EQ(w.get<QLabel>("inPointText")->text(), inUserLanguage("入点 0:00.0", "In 0:00.0"));
  EXPECT_EQ(w.get<QLabel>("outPointText")->text(), inUserLanguage("出点 0:10.0", "Out 0:10.0"));
  EXPECT_EQ(w.get<QPushButton>("setIn")->text(), inUserLanguage("设入点", "Set In"));
  EXPECT_EQ(w.get<QPushButton>("setOut")->text(), inUserLanguage("设出点", "Set Out"));
  EXPECT_EQ(w.get<QPushButton>("addSegment")->text(), inUserLanguage("加入导出队列", "Add Segment to Queue"));

  w.playheadTo(7.25);
  w.click("setOut");
  EXPECT_EQ(w.model().outPoint(), 7.25);
  w.playheadTo(2.0);
  w.click("setIn");
  EXPECT_EQ(w.model().inPoint(), 2.0);
  EXPECT_EQ(w.get<QLabel>("inPointText")->text(), inUserLanguage("入点 0:02.0", "In 0:02.0"));
  EXPECT_EQ(w.get<QLabel>("outPointText")->text(), inUserLanguage("出点 0:07.3", "Out 0:07.3"));

  w.click("playPause");
  EXPECT_TRUE(w.rig.player.playing);
  w.click("playPause");
  EXPECT_FALSE(w.rig.player.playing);

  w.click("addSegment");
  ASSERT_EQ(w.model().queue().size(), 1u);
  EXPECT_EQ(w.model().queue()[0].startSeconds, 2.0);
  EXPECT_EQ(w.model().queue()[0].endSeconds, 7.25);
}

}  // namespace
}  // namespace qm
