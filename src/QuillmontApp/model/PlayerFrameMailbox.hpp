#pragma once
// A one-slot mailbox for decoded frames: the player posts every frame it shows, a consumer on
// another thread (the live preview's renderer) takes them when it is ready. The newest frame
// wins: a frame not yet taken is replaced by the next one, so a slow consumer never holds the
// player back and always works on the latest picture.
//
// A consumer that shows its pictures smaller than the track (the live preview renders a
// 1024-pixel square) says how large a frame it needs: while such a tap is attached, the player
// decodes a larger track straight into frames of at most that many pixels on their longer side
// (scaled in the decoder's colour conversion, aspect kept), which costs less than decoding at
// full size and leaves the consumer less to read.
//
//   auto tap = std::make_shared<PlayerFrameMailbox>();
//   player.setFrameTap(tap);
//   // on the worker:
//   while (auto frame = tap->waitAndTake(std::chrono::milliseconds(100))) render(*frame);
//   // when done (any thread): tap->close(); player.setFrameTap(nullptr);

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "QuillmontApp/model/PlayerFrame.hpp"

namespace qm {

class PlayerFrameMailbox {
 public:
  // `largestFrameSide`: the longer side of the frames the consumer needs at most; 0: the
  // track's natural size.
  explicit PlayerFrameMailbox(int largestFrameSide = 0) : largestFrameSide_(largestFrameSide > 0 ? largestFrameSide : 0) {}

  int largestFrameSide() const { return largestFrameSide_; }

  // Leaves `frame` for the taker in place of any frame not yet taken. Ignored once closed.
  void post(std::shared_ptr<const PlayerFrame> frame);
  // The waiting frame, emptying the slot; null when none is waiting or the mailbox is closed.
  std::shared_ptr<const PlayerFrame> take();
  // Waits up to `timeout` for a frame and takes it; null on timeout or once closed.
  std::shared_ptr<const PlayerFrame> waitAndTake(std::chrono::milliseconds timeout);
  // Wakes every waiting taker; from now on nothing is posted and every take gives null.
  void close();
  bool isClosed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::shared_ptr<const PlayerFrame> frame_;
  bool closed_ = false;
  const int largestFrameSide_;
};

}  // namespace qm
