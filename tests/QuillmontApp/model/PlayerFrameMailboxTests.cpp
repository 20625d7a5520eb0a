// The frame tap's one-slot mailbox: the newest frame wins, takers on other threads wake.

#include <gtest/gtest.h>

#include <thread>

#include "QuillmontApp/model/PlayerFrameMailbox.hpp"

namespace qm {
namespace {

std::shared_ptr<const PlayerFrame> frameAt(double seconds) {
  auto frame = std::make_shared<PlayerFrame>();
  frame->presentationTime = seconds;
  return frame;
}

TEST(PlayerFrameMailbox, TheNewestFrameWinsAndIsTakenOnce) {
  PlayerFrameMailbox box;
  EXPECT_EQ(box.take(), nullptr);
  box.post(frameAt(1));
  box.post(frameAt(2));
  const auto taken = box.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->presentationTime, 2);
  EXPECT_EQ(box.take(), nullptr);
  EXPECT_EQ(box.waitAndTake(std::chrono::milliseconds(1)), nullptr);
}

TEST(PlayerFrameMailbox, AWaitingWorkerWakesForAFrameOrTheClose) {
  PlayerFrameMailbox box;
  std::shared_ptr<const PlayerFrame> taken;
  std::thread worker([&] { taken = box.waitAndTake(std::chrono::minutes(1)); });
  box.post(frameAt(3));
  worker.join();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->presentationTime, 3);

  bool woke = false;
  std::thread waiting([&] { woke = box.waitAndTake(std::chrono::minutes(1)) == nullptr; });
  box.close();
  waiting.join();
  EXPECT_TRUE(woke);
  EXPECT_TRUE(box.isClosed());
  box.post(frameAt(4));
  EXPECT_EQ(box.take(), nullptr);
}

}  // namespace
}  // namespace qm
