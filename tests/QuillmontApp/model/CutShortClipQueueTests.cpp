// A clip cut short inside its media data in the model: listed with the part it holds whole,
// and a package that had to leave frames out says so in its done row.

#include <gtest/gtest.h>

#include <chrono>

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

}  // namespace
}  // namespace qm
