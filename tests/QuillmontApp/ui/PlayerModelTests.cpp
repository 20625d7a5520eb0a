// The model over the real player: a dropped clip plays its left eye, the slider's exact seek
// shows its frame, and the playhead follows the player.

#include <gtest/gtest.h>

#include <QUrl>

#include "QuillmontApp/fakes/FakeFileDialogs.hpp"
#include "QuillmontApp/fakes/ManualScheduler.hpp"
#include "QuillmontApp/fakes/MemorySettingsStore.hpp"
#include "QuillmontApp/fakes/TestExecutors.hpp"
#include "QuillmontApp/model/AppModel.hpp"
#include "QuillmontApp/ui/MediaPlayer.hpp"
#include "QuillmontApp/ui/PlayerTestSupport.hpp"

namespace qm {
namespace {

using playertest::clips;
using playertest::waitUntil;

using playertest::shownNumber;

TEST(PlayerModel, TheModelDrivesTheRealPlayerAndFollowsItsPlayhead) {
  fakes::MemorySettingsStore store;
  MediaPlayer player(MediaPlayerOptions{.audio = false});
  fakes::ManualScheduler scheduler;
  fakes::FakeFileDialogs dialogs;
  AppModel model(AppModelServices{store, player, scheduler, dialogs, std::make_unique<fakes::InlineExecutor>()});

  model.addDroppedURLs({QUrl::fromLocalFile(QString::fromStdString(clips().twoEyes().string()))});
  ASSERT_TRUE(waitUntil([&] { return player.currentFrame() != nullptr; }));
  EXPECT_EQ(shownNumber(player).mark, 1) << "the left eye, video track 1";
  EXPECT_EQ(shownNumber(player).frame, 0);

  // The slider: an exact seek, and the time shows at once.
  model.seek(12.3456);
  EXPECT_EQ(model.currentTime(), 12.3456);
  ASSERT_TRUE(waitUntil([&] { return shownNumber(player).frame == 296; }));
  EXPECT_EQ(shownNumber(player).mark, 1);

  model.playPause();
  EXPECT_TRUE(model.isPlaying());
  ASSERT_TRUE(waitUntil([&] { return shownNumber(player).frame > 296; }));
  scheduler.advance(std::chrono::milliseconds(100));
  EXPECT_GT(model.currentTime(), 12.3456);
  model.playPause();
  EXPECT_FALSE(model.isPlaying());

  // Removing the clip empties the player; the playhead goes back to 0 with the next look.
  model.removeFile(model.files().front().id);
  EXPECT_EQ(player.currentFrame(), nullptr);
  scheduler.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(model.currentTime(), 0.0);
}

}  // namespace
}  // namespace qm
