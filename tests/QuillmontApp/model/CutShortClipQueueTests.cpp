// A clip cut short inside its media data in the model: listed with the part it holds whole,
// and a job that had to leave frames or sound out says so in its done row.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "QuillmontApp/ExportTestScenes.hpp"
#include "QuillmontApp/core/OutputMode.hpp"
#include "QuillmontApp/fakes/ModelRig.hpp"
#include "testkit/FrameNumberClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using fakes::deliverPostedResults;
using fakes::inUserLanguage;
using fakes::ModelRig;
using fakes::setRange;

TEST(CutShortClipQueue, TheClipShowsItsWholePartAndThePackageRowSaysWhatWasLeftOut) {
  testkit::TemporaryDirectory dir;
  // 60 frames at 30 fps, cut inside the right eye's frame 20: frames 0 ... 19 are whole.
  const testkit::MovieLayout layout = testkit::writeFrameNumberClip(
      dir.file("CUT.vad"), {.width = 64, .height = 64, .frameCount = 60, .timescale = 3000, .frameDuration = 100});
  testkit::cutInsideSample(dir.file("CUT.vad"), layout, 0, 20);

  ModelRig rig;
  rig.model->addDroppedURLs({fakes::urlOf(dir.file("CUT.vad"))});
  deliverPostedResults();
  ASSERT_EQ(rig.model->files().size(), 1u);
  EXPECT_DOUBLE_EQ(rig.model->files()[0].durationSeconds, 400.0 / 600);
  EXPECT_DOUBLE_EQ(rig.model->outPoint(), 400.0 / 600);
  EXPECT_EQ(rig.model->status().toStdString(),
            inUserLanguage("CUT.vad 已损坏或被截断：只有前 0:00.7 可用",
                           "CUT.vad is damaged or cut short: only its first 0:00.7 can be used")
                .toStdString());

  // A segment that reaches past the cut (the player stood there).
  StabSettings s = rig.model->settings();
  s.outputMode = OutputMode::resolvePanoMapPackage;
  rig.model->setSettings(s);
  rig.player.playhead = 2.0;
  rig.scheduler.advance(std::chrono::milliseconds(100));
  rig.model->setOutToCurrent();
  rig.player.playhead = 0.5;
  rig.scheduler.advance(std::chrono::milliseconds(100));
  rig.model->setInToCurrent();
  rig.model->addSegmentToQueue();
  ASSERT_EQ(rig.model->queue().size(), 1u);
  rig.model->exportQueue();
  for (int i = 0; i < 1000 && rig.model->isBusy(); ++i) deliverPostedResults();
  ASSERT_FALSE(rig.model->isBusy());

  const QueueItem& row = rig.model->queue()[0];
  EXPECT_EQ(row.status.state, QueueItem::State::done) << row.message;
  const std::string warning = inUserLanguage("完成 \u00b7 素材已损坏或被截断，40 帧未导出",
                                             "Done \u00b7 40 frames left out: the clip is damaged or cut short")
                                  .toStdString();
  EXPECT_EQ(row.progressMessage, warning);
  EXPECT_EQ(row.message, warning);
}

// A clip whose sound is cut short at 3.2 s, its pictures whole to 5.0 s, and queued names that
// another program took before the run: each done row says where the sound ends and the name
// its output took, a movie's and a package's alike; a job that kept its name and all its sound
// says plain "Done".
TEST(CutShortClipQueue, DoneRowsSayWhereTheSoundEndsAndTheNameTheOutputTook) {
  testkit::TemporaryDirectory dir;
  // 180 frames at 30 fps with 6 s of sound that trails the pictures in the file, cut where
  // sound packet 150 (3.2 s) begins.
  const testkit::MovieLayout layout = testkit::writeFrameNumberClip(
      dir.file("SOUND.vad"),
      {.width = 64, .height = 64, .frameCount = 180, .timescale = 3000, .frameDuration = 100, .audioSeconds = 6.0});
  testkit::cutBeforeSample(dir.file("SOUND.vad"), layout, 2, 150);

  ModelRig rig;
  rig.model->addDroppedURLs({fakes::urlOf(dir.file("SOUND.vad"))});
  deliverPostedResults();
  ASSERT_EQ(rig.model->files().size(), 1u);
  StabSettings settings = apptest::sceneExportSettings();
  settings.includeAudio = true;
  rig.model->setSettings(settings);
  setRange(rig, 3.0, 5.0);
  rig.model->addSegmentToQueue();
  settings.outputMode = OutputMode::resolvePanoMapPackage;
  rig.model->setSettings(settings);
  setRange(rig, 0.0, 5.0);
  rig.model->addSegmentToQueue();
  settings.outputMode = OutputMode::stabilizedSbsERP;
  rig.model->setSettings(settings);
  setRange(rig, 0.0, 1.0);
  rig.model->addSegmentToQueue();
  ASSERT_EQ(rig.model->queue().size(), 3u);
  const std::string movie = "SOUND_lock_3p0-5p0s_stab", package = "SOUND_lock_0p0-5p0s_resolve_panomap_package";
  ASSERT_EQ(rig.model->queue()[0].outputPath, dir.file(movie + ".mov").string());
  ASSERT_EQ(rig.model->queue()[1].outputPath, dir.file(package).string());
  std::ofstream(dir.file(movie + ".mov")) << "the other program's movie";
  fs::create_directory(dir.file(package));

  rig.model->exportQueue();
  for (int i = 0; i < 1000 && rig.model->isBusy(); ++i) deliverPostedResults();
  ASSERT_FALSE(rig.model->isBusy());

  const auto soundEndsAndSavedAs = [](const std::string& name) {
    const std::string chinese = "完成 \u00b7 素材已损坏或被截断，声音在 0:03.2 处结束 \u00b7 已保存为 " + name;
    const std::string english =
        "Done \u00b7 the sound ends at 0:03.2: the clip is damaged or cut short \u00b7 saved as " + name;
    return inUserLanguage(chinese.c_str(), english.c_str()).toStdString();
  };
  const std::string expected[] = {soundEndsAndSavedAs(movie + "_2.mov"), soundEndsAndSavedAs(package + "_2"),
                                  inUserLanguage("完成", "Done").toStdString()};
  for (std::size_t i = 0; i < 3; ++i) {
    const QueueItem& row = rig.model->queue()[i];
    SCOPED_TRACE(row.outputPath);
    EXPECT_EQ(row.status.state, QueueItem::State::done) << row.message;
    EXPECT_EQ(row.progressMessage, expected[i]);
    EXPECT_EQ(row.message, expected[i]);
  }
  EXPECT_TRUE(fs::exists(dir.file(movie + "_2.mov")));
  EXPECT_TRUE(fs::exists(dir.file(package + "_2")));
}

}  // namespace
}  // namespace qm
