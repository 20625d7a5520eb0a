// The player on frame-numbered clips: exact and merged seeks, the track it shows, playing
// without a sound device, the end of the clip (and of a clip cut short), the frame tap and going
// away while playing.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

#include "QuillmontApp/ui/MediaPlayer.hpp"
#include "QuillmontApp/ui/PlayerTestSupport.hpp"
#include "QuillmontApp/ui/PlayerVideoDecoder.hpp"

namespace qm {
namespace {

using playertest::clips;
using playertest::kFrameCount;
using playertest::kFramesPerSecond;
using playertest::waitUntil;

using playertest::shownNumber;

// Opens a clip and waits for its first frame.
void open(MediaPlayer& player, const std::filesystem::path& path, int track = 1) {
  player.setSource(path, track);
  ASSERT_TRUE(waitUntil([&] { return player.currentFrame() != nullptr && player.duration() > 0; }));
}

// Seeks and waits until the frame the seek asked for is on screen.
std::shared_ptr<const PlayerFrame> seekAndWait(MediaPlayer& player, double seconds) {
  const auto before = player.currentFrame();
  QSignalSpy changed(&player, &Player::frameChanged);
  player.seek(seconds);
  // A seek to the frame already shown may show it again as a new picture of the same number.
  if (!waitUntil([&] { return changed.count() > 0; })) return nullptr;
  return player.currentFrame();
}

TEST(MediaPlayer, ASeekShowsTheFrameShowingAtThatTime) {
  struct Case {
    double seconds;
    int frame;
  };
  const double duration = static_cast<double>(kFrameCount) / kFramesPerSecond;
  const Case cases[] = {
      {12.3456, 296},         // 296/24 = 12.333 <= 12.3456 < 297/24
      {5.0, 120},             // exactly on a frame's start
      {5.0 - 0.002, 119},     // just before it, at a media time of 600 ticks a second
      {0.0, 0},
      {duration - 0.01, kFrameCount - 1},
      {duration + 50, kFrameCount - 1},  // past the end: the last frame
  };
  MediaPlayer player(MediaPlayerOptions{.audio = false});
  open(player, clips().twoEyes());
  EXPECT_NEAR(player.duration(), duration, 1e-3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const auto frame = seekAndWait(player, c.seconds);
    ASSERT_TRUE(frame);
    EXPECT_EQ(testkit::readFrameNumber(frame->pixels).frame, c.frame);
    EXPECT_NEAR(frame->presentationTime, static_cast<double>(c.frame) / kFramesPerSecond, 1e-9);
    EXPECT_DOUBLE_EQ(player.currentTime(), std::min(c.seconds, player.duration()));
    EXPECT_FALSE(player.isPlaying());
  }
}

TEST(MediaPlayer, ShowsVideoTrackOneOrTrackZeroOfAOneTrackClip) {
  struct Case {
    std::filesystem::path clip;
    int requestedTrack;
    int shownTrack;
  };
  const Case cases[] = {
      {clips().twoEyes(), 1, 1},
      {clips().twoEyes(), 0, 0},
      {clips().oneEye(), 1, 0},  // no track 1: the first video track
      {clips().twoEyes(), 7, 0},
  };
  MediaPlayer player(MediaPlayerOptions{.audio = false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip.filename().string() + " track " + std::to_string(c.requestedTrack));
    open(player, c.clip, c.requestedTrack);
    EXPECT_EQ(player.videoTrackIndex(), c.shownTrack);
    EXPECT_EQ(shownNumber(player).mark, c.shownTrack);
    EXPECT_EQ(shownNumber(player).frame, 0);
    const auto frame = seekAndWait(player, 1.0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(testkit::readFrameNumber(frame->pixels).mark, c.shownTrack);
    EXPECT_EQ(testkit::readFrameNumber(frame->pixels).frame, 24);
  }
}

TEST(MediaPlayer, PlayAdvancesFramesWithoutASoundDevice) {
  // The test machines have no sound device: the clip's sound is skipped and the player runs
  // on its own clock. The same holds with sound switched off. How many frames show on the way
  // depends on the machine's speed; that they only go forward, and that the last one comes
  // where playing stops, does not.
  for (const bool audio : {true, false}) {
    SCOPED_TRACE(audio);
    MediaPlayer player(MediaPlayerOptions{.audio = audio});
    open(player, clips().withSound());
    QSignalSpy playing(&player, &Player::playingChanged);
    std::vector<int> seen;
    QObject::connect(&player, &Player::frameChanged, [&] { seen.push_back(shownNumber(player).frame); });
    player.play();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(playing.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }));
    EXPECT_GT(player.currentTime(), 0.0);
    player.pause();  // wherever it is by now
    EXPECT_FALSE(player.isPlaying());
    const double pausedAt = player.currentTime();
    const auto pausedFrame = player.currentFrame();
    QCoreApplication::processEvents();
    EXPECT_EQ(player.currentTime(), pausedAt);
    EXPECT_EQ(player.currentFrame(), pausedFrame);

    const auto forward = [&] {
      for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]) << i;
    };
    forward();

    seen.clear();
    player.play();  // on from the pause (or from the start, had it already reached the end)
    ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 47);
    forward();
  }
}

TEST(MediaPlayer, AGUIThreadThatFallsBehindSkipsTheLateFrames) {
  MediaPlayer player(MediaPlayerOptions{.audio = false});
  open(player, clips().twoEyes());
  player.play();
  ASSERT_TRUE(waitUntil([&] { return shownNumber(player).frame >= 2; }));
  const int before = shownNumber(player).frame;
  // The GUI thread is held up until the decoder has filled its queue with the frames after
  // the one showing and the clock has passed the last of them.
  const double lastQueuedDue = static_cast<double>(before + PlayerVideoDecoder::kQueueCapacity) / kFramesPerSecond;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (player.framesAhead() < PlayerVideoDecoder::kQueueCapacity || player.currentTime() < lastQueuedDue) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the decoder did not fill its queue";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  QSignalSpy changed(&player, &Player::frameChanged);
  ASSERT_TRUE(waitUntil([&] { return changed.count() > 0; }));
  // The newest due frame is shown at once; the ones before it are skipped, not played late.
  EXPECT_GE(shownNumber(player).frame, before + static_cast<int>(PlayerVideoDecoder::kQueueCapacity));
  EXPECT_GE(player.droppedFrames(), PlayerVideoDecoder::kQueueCapacity - 1);
}

TEST(MediaPlayer, PlayingStopsAtTheEndAndStartsAgainFromTheBeginning) {
  MediaPlayer player(MediaPlayerOptions{.audio = false});
  open(player, clips().oneEye());  // 2 s
  ASSERT_TRUE(seekAndWait(player, 1.7));
  player.play();
  ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }));
  EXPECT_EQ(shownNumber(player).frame, 47);
  EXPECT_DOUBLE_EQ(player.currentTime(), player.duration());
  // How far it has played by the time the test looks depends on the machine; the first frame
  // it shows does not.
  std::vector<int> shown;
  QObject::connect(&player, &Player::frameChanged, [&] { shown.push_back(shownNumber(player).frame); });
  player.play();
  EXPECT_TRUE(player.isPlaying());
  EXPECT_EQ(player.currentTime(), 0.0);
  ASSERT_TRUE(waitUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(shown.front(), 0);
}

// A clip cut short is as long as the part it holds whole: a seek past it shows the last whole
// frame, playing stops where that frame ends without the playhead ever passing it, and Play
// there starts again from the beginning.
TEST(MediaPlayer, ACutShortClipPlaysItsWholePartOnly) {
  const double wholeEnd = static_cast<double>(playertest::kCutWholeFrames) / playertest::kCutFramesPerSecond;
  const int lastWholeFrame = playertest::kCutWholeFrames - 1;
  for (const std::filesystem::path& clip : {clips().cutInRightEye(), clips().cutInSound()}) {
    SCOPED_TRACE(clip.filename().string());
    MediaPlayer player(MediaPlayerOptions{.audio = false});
    open(player, clip);
    EXPECT_DOUBLE_EQ(player.duration(), wholeEnd);

    const auto pastTheCut = seekAndWait(player, 1.5);
    ASSERT_TRUE(pastTheCut);
    EXPECT_EQ(testkit::readFrameNumber(pastTheCut->pixels).frame, lastWholeFrame);
    EXPECT_DOUBLE_EQ(player.currentTime(), wholeEnd);

    ASSERT_TRUE(seekAndWait(player, wholeEnd - 0.2));
    std::vector<int> shown;
    double latest = 0;  // the furthest the playhead got, looked at whenever the GUI thread runs
    const auto look = [&] { latest = std::max(latest, player.currentTime()); };
    QObject::connect(&player, &Player::frameChanged, [&] {
      shown.push_back(shownNumber(player).frame);
      look();
    });
    player.play();
    ASSERT_TRUE(waitUntil([&] {
      look();
      return !player.isPlaying();
    }));
    look();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), lastWholeFrame);
    EXPECT_TRUE(player.atEnd());
    EXPECT_DOUBLE_EQ(player.currentTime(), wholeEnd);
    EXPECT_LE(latest, wholeEnd);
    EXPECT_EQ(player.lastError(), "") << "the whole part plays as a whole clip does";

    shown.clear();
    player.play();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown.front(), 0);
  }
}

TEST(MediaPlayer, MergedSeeksEndOnTheLastTimeAskedFor) {
  MediaPlayer player(MediaPlayerOptions{.audio = false});
  open(player, clips().twoEyes());
  QSignalSpy changed(&player, &Player::frameChanged);
  // A slider drag: many seeks before the GUI thread looks at the decoder again.
  for (int i = 0; i <= 40; ++i) player.seek(0.25 * i);
  EXPECT_DOUBLE_EQ(player.currentTime(), 10.0);
  ASSERT_TRUE(waitUntil([&] { return changed.count() > 0; }));
  // Only the last seek's frame reaches the screen.
  QCoreApplication::processEvents();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(shownNumber(player).frame, 240);
  EXPECT_DOUBLE_EQ(player.currentTime(), 10.0);

  // While playing, too: playing goes on from the last one, whose frame shows first.
  std::vector<int> shown;
  QObject::connect(&player, &Player::frameChanged, [&] { shown.push_back(shownNumber(player).frame); });
  player.play();
  for (int i = 0; i <= 20; ++i) player.seek(2.0 + 0.1 * i);
  ASSERT_TRUE(waitUntil([&] { return shown.size() >= 2; }));
  EXPECT_EQ(shown[0], 96);
  EXPECT_GT(shown[1], 96);
}

TEST(MediaPlayer, TheFrameTapGetsEveryShownFrameWithItsTime) {
  MediaPlayer player(MediaPlayerOptions{.audio = false});
  open(player, clips().twoEyes());
  auto tap = std::make_shared<PlayerFrameMailbox>();
  player.setFrameTap(tap);
  // Attaching hands over the frame on screen.
  EXPECT_EQ(tap->take(), player.currentFrame());
  EXPECT_EQ(tap->take(), nullptr);

  // A worker waits for frames while the GUI thread seeks.
  std::shared_ptr<const PlayerFrame> taken;
  std::thread worker([&] {
    for (int i = 0; i < 200 && !taken; ++i) taken = tap->waitAndTake(std::chrono::milliseconds(100));
  });
  ASSERT_TRUE(seekAndWait(player, 12.3456));
  worker.join();
  ASSERT_TRUE(taken);
  EXPECT_EQ(testkit::readFrameNumber(taken->pixels).frame, 296);
  EXPECT_NEAR(taken->presentationTime, 296.0 / 24.0, 1e-9);

  player.setFrameTap(nullptr);
  ASSERT_TRUE(seekAndWait(player, 1.0));
  EXPECT_EQ(tap->take(), nullptr);
}

TEST(MediaPlayer, ATapThatAsksForSmallerFramesGetsThemWhileAttached) {
  MediaPlayer player(MediaPlayerOptions{.audio = false});
  open(player, clips().twoEyes());
  ASSERT_TRUE(seekAndWait(player, 2.0));
  const int natural = player.currentFrame()->pixels.width();
  ASSERT_EQ(natural, 128);

  // The frame on screen is decoded again at the size asked for, at the same time.
  auto tap = std::make_shared<PlayerFrameMailbox>(64);
  player.setFrameTap(tap);
  ASSERT_TRUE(waitUntil([&] { return player.currentFrame()->pixels.width() == 64; }));
  EXPECT_EQ(player.currentFrame()->pixels.height(), 64);
  EXPECT_DOUBLE_EQ(player.currentFrame()->presentationTime, 48.0 / 24.0);
  player.play();
  ASSERT_TRUE(waitUntil([&] { return player.currentFrame()->presentationTime > 2.2; }));
  const auto taken = tap->take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->pixels.width(), 64);
  EXPECT_EQ(player.currentFrame()->pixels.width(), 64);

  // Detached, the player goes back to the natural size.
  player.setFrameTap(nullptr);
  ASSERT_TRUE(waitUntil([&] { return player.currentFrame()->pixels.width() == natural; }));
  EXPECT_TRUE(player.isPlaying());
}

TEST(MediaPlayer, ClearingAndBadFilesShowNothing) {
  testkit::TemporaryDirectory dir;
  const auto notAMovie = dir.file("notes.vad");
  std::ofstream(notAMovie) << "not a movie";
  MediaPlayer player(MediaPlayerOptions{.audio = false});
  open(player, clips().twoEyes());
  QSignalSpy durationChanged(&player, &Player::durationChanged);
  player.setSource(notAMovie, 1);
  EXPECT_EQ(player.currentFrame(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !player.lastError().empty(); }));
  EXPECT_EQ(player.duration(), 0.0);
  EXPECT_GE(durationChanged.count(), 1);
  player.play();
  player.seek(3.0);
  QCoreApplication::processEvents();
  EXPECT_EQ(player.currentFrame(), nullptr);

  open(player, clips().twoEyes());
  player.clearSource();
  EXPECT_EQ(player.currentFrame(), nullptr);
  EXPECT_EQ(player.currentTime(), 0.0);
  ASSERT_TRUE(waitUntil([&] { return player.duration() == 0.0; }));
  player.play();
  EXPECT_FALSE(player.isPlaying());
}

TEST(MediaPlayer, GoesAwayCleanlyWhilePlayingOrSeeking) {
  {
    MediaPlayer player;
    open(player, clips().withSound());
    player.play();
    ASSERT_TRUE(waitUntil([&] { return shownNumber(player).frame >= 3; }));
  }
  {
    MediaPlayer player;
    player.setSource(clips().twoEyes(), 1);
    player.play();
    for (int i = 0; i < 10; ++i) player.seek(i);
  }
  {
    auto tap = std::make_shared<PlayerFrameMailbox>();
    auto player = std::make_unique<MediaPlayer>(MediaPlayerOptions{.audio = false});
    player->setFrameTap(tap);
    open(*player, clips().twoEyes());
    player->play();
    player.reset();
    EXPECT_NE(tap->take(), nullptr);  // frames already posted stay with the tap's owner
  }
}

}  // namespace
}  // namespace qm
