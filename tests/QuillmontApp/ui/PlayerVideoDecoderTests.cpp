// The player's decoding thread: a queue that stays bounded while nobody takes frames, pictures
// that their takers (the painter, the frame tap) hold kept intact while later frames are
// decoded into recycled memory, and pictures larger than the views need scaled down.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "QuillmontApp/ui/PlayerTestSupport.hpp"
#include "QuillmontApp/ui/PlayerVideoDecoder.hpp"

namespace qm {
namespace {

using playertest::clips;
using playertest::waitUntil;

// Takes the next frame of the queue, waiting for it.
std::shared_ptr<const PlayerFrame> takeNext(PlayerVideoDecoder& decoder) {
  if (!waitUntil([&] { return decoder.front().has_value(); })) return nullptr;
  auto frame = decoder.front()->frame;
  decoder.popFront();
  return frame;
}

TEST(PlayerVideoDecoder, TheQueueStaysBoundedAndHeldPicturesAreNeverReused) {
  std::atomic<int> wakes{0};
  PlayerVideoDecoder decoder([&] { ++wakes; });
  decoder.request(clips().twoEyes(), 1, 0.0, 1);
  // Nobody takes frames: the thread fills the queue, then waits. It tells of the source and of
  // each frame after putting it in the queue, so the queue can be full a moment before the last
  // frame is told of.
  const int wakesWhenFull = 1 + static_cast<int>(PlayerVideoDecoder::kQueueCapacity);
  ASSERT_TRUE(waitUntil([&] {
    return decoder.queuedFrames() == PlayerVideoDecoder::kQueueCapacity && wakes.load() == wakesWhenFull;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(decoder.queuedFrames(), PlayerVideoDecoder::kQueueCapacity);
  EXPECT_EQ(wakes.load(), wakesWhenFull);

  // A taker holds the last frames it took, more than the queue and the reader keep in flight,
  // while many more are decoded: each held picture still shows its own frame.
  constexpr std::size_t kHeld = 7;
  std::deque<std::shared_ptr<const PlayerFrame>> held;
  for (int taken = 0; taken < 40; ++taken) {
    auto frame = takeNext(decoder);
    ASSERT_TRUE(frame);
    held.push_back(std::move(frame));
    if (held.size() > kHeld) held.pop_front();
    EXPECT_LE(decoder.queuedFrames(), PlayerVideoDecoder::kQueueCapacity);
    const int first = taken + 1 - static_cast<int>(held.size());
    for (std::size_t k = 0; k < held.size(); ++k)
      ASSERT_EQ(testkit::readFrameNumber(held[k]->pixels).frame, first + static_cast<int>(k)) << "after " << taken;
  }
}

TEST(PlayerVideoDecoder, PicturesLargerThanTheViewsNeedAreScaledDownToTwoThirdsOrByAWholeFactor) {
  struct Case {
    int limit;
    int side;  // of the 128 x 128 clip's pictures as shown
  };
  const Case cases[] = {{2048, 128}, {128, 128}, {127, 84}, {86, 84}, {85, 64}, {64, 64}, {60, 42}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    PlayerVideoDecoder decoder([] {}, c.limit);
    decoder.request(clips().twoEyes(), 1, 5.0, 1);
    const auto frame = takeNext(decoder);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixels.width(), c.side);
    EXPECT_EQ(frame->pixels.height(), c.side);
    if (c.side >= 64) {
      EXPECT_EQ(testkit::readFrameNumber(frame->pixels).frame, 120);
    }
  }
}

}  // namespace
}  // namespace qm
