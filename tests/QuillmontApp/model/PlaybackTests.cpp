// Playing, pausing and seeking through the model.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>

#include "QuillmontApp/fakes/ModelRig.hpp"

namespace qm {
namespace {

using fakes::ModelRig;

TEST(Playback, PlayPauseTogglesThePlayerAndPublishesItsState) {
  ModelRig rig;
  QSignalSpy playing(rig.model.get(), &AppModel::playingChanged);
  EXPECT_FALSE(rig.model->isPlaying());
  rig.model->playPause();
  EXPECT_TRUE(rig.player.playing);
  EXPECT_TRUE(rig.model->isPlaying());
  rig.model->playPause();
  EXPECT_FALSE(rig.player.playing);
  EXPECT_EQ(playing.count(), 2);
  // The player stopping by itself (at the end of the clip) reaches the views as well.
  rig.player.setPlaying(true);
  rig.player.setPlaying(false);
  EXPECT_EQ(playing.count(), 4);
}

TEST(Playback, ASeekMovesThePlayerThenShowsTheTimeAtOnce) {
  ModelRig rig;
  QSignalSpy changed(rig.model.get(), &AppModel::currentTimeChanged);
  rig.model->seek(12.3456);
  EXPECT_EQ(rig.player.seeks, std::vector<double>{12.3456});
  EXPECT_EQ(rig.model->currentTime(), 12.3456);
  EXPECT_EQ(changed.count(), 1);
  // Then the playhead follows the player again.
  rig.player.playhead = 13.0;
  rig.scheduler.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(rig.model->currentTime(), 13.0);
  // Not a time: nothing happens.
  rig.model->seek(std::nan(""));
  EXPECT_EQ(rig.player.seeks.size(), 1u);
  EXPECT_EQ(rig.model->currentTime(), 13.0);
}

}  // namespace
}  // namespace qm
