// The model's published state: a fresh model, the playhead observer, the range, selecting and
// removing clips (clips made by hand, without probing).

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUrl>

#include "QuillmontApp/fakes/ModelRig.hpp"

namespace qm {
namespace {

using fakes::deliverPostedResults;
using fakes::inUserLanguage;
using fakes::ModelRig;

// Adds clips through a drop, with probes held back so that their fields stay as set here.
struct ClipsRig : ModelRig {
  fakes::DeferredExecutor* probes;
  ClipsRig() : ModelRig(std::make_unique<fakes::DeferredExecutor>()) {
    probes = static_cast<fakes::DeferredExecutor*>(executor);
  }
  QUuid add(const char* path) {
    model->addDroppedURLs({QUrl::fromLocalFile(path)});
    return model->files().back().id;
  }
};

TEST(AppModelState, AFreshModel) {
  ModelRig rig;
  const AppModel& m = *rig.model;
  EXPECT_TRUE(m.files().empty());
  EXPECT_TRUE(m.selectedFileID().isNull());
  EXPECT_EQ(m.selectedFile(), std::nullopt);
  EXPECT_EQ(m.previewLabel(), inUserLanguage("未选择文件", "No file selected"));
  EXPECT_EQ(m.status(), inUserLanguage("就绪", "Ready"));
  EXPECT_EQ(m.currentTime(), 0.0);
  EXPECT_EQ(m.inPoint(), 0.0);
  EXPECT_EQ(m.outPoint(), 0.0);
  EXPECT_FALSE(m.realtimePreview());
  EXPECT_FALSE(m.previewBuilding());
  EXPECT_FALSE(m.isBusy());
  EXPECT_FALSE(m.showAlignment());
  EXPECT_FALSE(m.alignBusy());
  EXPECT_TRUE(m.alignAnaglyph());
  EXPECT_EQ(m.alignFovScale(), 1.0);
  EXPECT_EQ(m.settings(), StabSettings());
  EXPECT_TRUE(m.preparedLinks().empty());
  EXPECT_TRUE(AppModel::startScopedAccess("/clips/a.vad", "/clips").empty());
}

TEST(AppModelState, ThePlayheadIsReadEveryTenthOfASecond) {
  ModelRig rig;
  QSignalSpy changed(rig.model.get(), &AppModel::currentTimeChanged);
  rig.player.playhead = 2.5;
  rig.scheduler.advance(std::chrono::milliseconds(99));
  EXPECT_EQ(rig.model->currentTime(), 0.0);
  rig.scheduler.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(rig.model->currentTime(), 2.5);
  rig.scheduler.advance(std::chrono::milliseconds(300));  // three reads of the same time
  EXPECT_EQ(changed.count(), 1) << "no signal without a change";
  rig.player.playhead = 3.0;
  rig.scheduler.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(rig.model->currentTime(), 3.0);
  rig.model.reset();
  EXPECT_EQ(rig.scheduler.activeTimers(), 0u) << "the observer stops with the model";
}

TEST(AppModelState, InAndOutNeverCross) {
  struct Case {
    double current, in, out;  // before
    bool setIn;
    double expectedIn, expectedOut;
  };
  const Case cases[] = {
      {12, 0, 10, true, 10, 10}, {4, 0, 10, true, 4, 10},  {3, 5, 10, false, 5, 5},
      {7, 5, 10, false, 5, 7},   {0, 0, 0, true, 0, 0},    {20, 5, 10, false, 5, 20},
  };
  for (const auto& c : cases) {
    ClipsRig rig;
    rig.add("/clips/range.mov");
    rig.probes->pending.clear();
    rig.player.playhead = c.out;
    rig.scheduler.advance(std::chrono::milliseconds(100));
    rig.model->setOutToCurrent();
    rig.player.playhead = c.in;
    rig.scheduler.advance(std::chrono::milliseconds(100));
    rig.model->setInToCurrent();
    ASSERT_EQ(rig.model->inPoint(), c.in);
    ASSERT_EQ(rig.model->outPoint(), c.out);
    rig.player.playhead = c.current;
    rig.scheduler.advance(std::chrono::milliseconds(100));
    c.setIn ? rig.model->setInToCurrent() : rig.model->setOutToCurrent();
    EXPECT_EQ(rig.model->inPoint(), c.expectedIn) << c.current;
    EXPECT_EQ(rig.model->outPoint(), c.expectedOut) << c.current;
  }
}

TEST(AppModelState, SelectingAndRemovingClips) {
  ClipsRig rig;
  const QUuid a = rig.add("/clips/a.mov");
  EXPECT_EQ(rig.model->selectedFileID(), a) << "the first clip is selected at once";
  EXPECT_EQ(rig.model->previewLabel(), "a.mov");
  EXPECT_EQ(rig.player.source, std::make_pair(std::filesystem::path("/clips/a.mov"), 1));
  const QUuid b = rig.add("/clips/b.MOV");
  const QUuid c = rig.add("/clips/c.mp4");
  EXPECT_EQ(rig.model->selectedFileID(), a) << "later clips leave the selection";
  ASSERT_EQ(rig.model->files().size(), 3u);

  // A non-reset selection completes an empty range once the duration is known, and only then.
  rig.model->select(b, true);
  EXPECT_EQ(rig.model->outPoint(), 0.0);
  QSignalSpy outChanged(rig.model.get(), &AppModel::outPointChanged);
  rig.model->select(b, false);
  EXPECT_EQ(outChanged.count(), 0);

  // Removing a clip that is not selected changes nothing else.
  const auto sourcesBefore = rig.player.sources.size();
  rig.model->removeFile(c);
  EXPECT_EQ(rig.model->selectedFileID(), b);
  EXPECT_EQ(rig.player.sources.size(), sourcesBefore);
  // Removing the selected one selects the first remaining clip with a whole range.
  rig.player.playhead = 1.0;
  rig.scheduler.advance(std::chrono::milliseconds(100));
  rig.model->removeFile(b);
  EXPECT_EQ(rig.model->selectedFileID(), a);
  EXPECT_EQ(rig.model->previewLabel(), "a.mov");
  EXPECT_EQ(rig.model->currentTime(), 0.0);
  // Removing the last one empties the player and the range.
  rig.model->removeFile(a);
  EXPECT_TRUE(rig.model->files().empty());
  EXPECT_TRUE(rig.model->selectedFileID().isNull());
  EXPECT_EQ(rig.player.source, std::nullopt);
  EXPECT_EQ(rig.model->previewLabel(), inUserLanguage("未选择文件", "No file selected"));
  EXPECT_EQ(rig.model->inPoint(), 0.0);
  EXPECT_EQ(rig.model->outPoint(), 0.0);
  // Unknown ids are ignored.
  rig.model->removeFile(a);
  rig.model->select(a, true);
  EXPECT_TRUE(rig.model->selectedFileID().isNull());
}

TEST(AppModelState, SelectingRaisesTheBitrateExceptForProRes) {
  struct Case {
    StereoVideoCodec codec;
    double bitrate, expected;
  };
  const Case cases[] = {{StereoVideoCodec::hevcMain10, 120, 200}, {StereoVideoCodec::hevcMain10, 350, 350},
                        {StereoVideoCodec::h264, 199.5, 200},     {StereoVideoCodec::proRes422, 120, 120},
                        {StereoVideoCodec::hevc, 200, 200}};
  for (const auto& c : cases) {
    ClipsRig rig;
    StabSettings s;
    s.codec = c.codec;
    s.bitrateMbps = c.bitrate;
    rig.model->setSettings(s);
    const int writes = rig.store.writeCount;
    rig.add("/clips/a.mov");
    EXPECT_EQ(rig.model->settings().bitrateMbps, c.expected) << rawValue(c.codec) << " " << c.bitrate;
    EXPECT_EQ(rig.store.writeCount > writes, c.codec != StereoVideoCodec::proRes422) << rawValue(c.codec);
  }
}

}  // namespace
}  // namespace qm
