// The model over the real player: a dropped clip plays its left eye, the slider's exact seek
// shows its frame, the playhead follows the player, the end of a clip (of the part a clip cut
// short holds whole) is where Set Out takes it, and Play at the end plays from the start.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <chrono>
#include <vector>

#include "QuillmontApp/core/TimeString.hpp"
#include "QuillmontApp/fakes/FakeFileDialogs.hpp"
#include "QuillmontApp/fakes/ManualScheduler.hpp"
#include "QuillmontApp/fakes/MemorySettingsStore.hpp"
#include "QuillmontApp/fakes/TestExecutors.hpp"
#include "QuillmontApp/model/AppModel.hpp"
#include "QuillmontApp/ui/MediaPlayer.hpp"
#include "QuillmontApp/ui/PlayerTestSupport.hpp"
#include "QuillmontApp/ui/PreviewView.hpp"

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

// However the playhead got to the end of the clip, the time shows no more than the clip's
// length, Set Out takes the time shown, and the first press of Play plays it from the
// beginning. A 29.97 fps clip of 60 frames lasts 2.002 s, no whole number of the slider's
// 1/600 s steps: the slider's end is 2.0017 s, the last frame showing there. A clip cut short
// ends with the part it holds whole, its last whole frame showing there.
TEST(PlayerModel, PlayAtTheEndPlaysFromTheBeginning) {
  testkit::TemporaryDirectory dir;
  const std::filesystem::path ntsc = dir.file("ntsc.vad");
  testkit::writeFrameNumberClip(ntsc, {.frameCount = 60, .timescale = 30000, .frameDuration = 1001});
  struct Case {
    const char* how;
    std::filesystem::path clip;
    int lastFrame;
    bool playToTheEnd;  // else: the slider dragged to its end
  };
  const Case cases[] = {
      {"slider at the end of a 29.97 fps clip", ntsc, 59, false},
      {"played to the end of a 29.97 fps clip", ntsc, 59, true},
      {"slider at the end of a 24 fps clip", playertest::clips().oneEye(), 47, false},
      {"played to the end of a 24 fps clip", playertest::clips().oneEye(), 47, true},
      {"slider at the end of a clip cut short", playertest::clips().cutInSound(), playertest::kCutWholeFrames - 1, false},
      {"played to the end of a clip cut short", playertest::clips().cutInSound(), playertest::kCutWholeFrames - 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    fakes::MemorySettingsStore store;
    MediaPlayer player(MediaPlayerOptions{.audio = false});
    fakes::ManualScheduler scheduler;
    fakes::FakeFileDialogs dialogs;
    AppModel model(AppModelServices{store, player, scheduler, dialogs, std::make_unique<fakes::InlineExecutor>()});
    PreviewView pane(model);
    auto* slider = pane.findChild<QSlider*>("timeSlider");
    auto* playPause = pane.findChild<QToolButton*>("playPause");
    auto* setOut = pane.findChild<QAbstractButton*>("setOut");
    auto* playhead = pane.findChild<QLabel*>("playheadText");
    model.addDroppedURLs({QUrl::fromLocalFile(QString::fromStdString(c.clip.string()))});
    ASSERT_TRUE(waitUntil([&] {
      return player.currentFrame() != nullptr && player.duration() > 0 && model.selectedFile()->durationSeconds > 0;
    }));
    const double length = model.selectedFile()->durationSeconds;  // what the clip list shows

    if (c.playToTheEnd) {
      slider->setValue(slider->maximum() - 180);  // 0.3 s before the end
      QTest::mouseClick(playPause, Qt::LeftButton);
      ASSERT_TRUE(player.isPlaying());
      ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }));
    } else {
      slider->setValue(slider->maximum());
    }
    ASSERT_TRUE(waitUntil([&] { return player.atEnd(); }));
    EXPECT_EQ(shownNumber(player).frame, c.lastFrame);
    scheduler.advance(std::chrono::milliseconds(100));
    EXPECT_LE(model.currentTime(), length);
    if (c.playToTheEnd) {
      EXPECT_DOUBLE_EQ(model.currentTime(), length);
    }
    EXPECT_EQ(playhead->text().toStdString(), "t = " + timeString(length));
    QTest::mouseClick(setOut, Qt::LeftButton);
    EXPECT_EQ(model.outPoint(), model.currentTime());

    // The first frame shown is the clip's first, however far it has played when the test looks.
    std::vector<int> shown;
    QObject::connect(&player, &Player::frameChanged, [&] { shown.push_back(shownNumber(player).frame); });
    QTest::mouseClick(playPause, Qt::LeftButton);
    EXPECT_TRUE(player.isPlaying());
    ASSERT_EQ(player.currentTime(), 0.0) << "from the beginning";
    ASSERT_TRUE(waitUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown.front(), 0);
  }
}

}  // namespace
}  // namespace qm
