#include "QuillmontApp/model/PlayerFrameMailbox.hpp"

#include <utility>

namespace qm {

void PlayerFrameMailbox::post(std::shared_ptr<const PlayerFrame> frame) {
  std::shared_ptr<const PlayerFrame> replaced;  // released outside the lock
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    replaced = std::exchange(frame_, std::move(frame));
  }
  posted_.notify_all();
}

std::shared_ptr<const PlayerFrame> PlayerFrameMailbox::take() {
  std::lock_guard lock(mutex_);
  if (closed_) return nullptr;
  return std::exchange(frame_, nullptr);
}

std::shared_ptr<const PlayerFrame> PlayerFrameMailbox::waitAndTake(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  posted_.wait_for(lock, timeout, [this] { return closed_ || frame_ != nullptr; });
  if (closed_) return nullptr;
  return std::exchange(frame_, nullptr);
}

void PlayerFrameMailbox::close() {
  std::shared_ptr<const PlayerFrame> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped = std::exchange(frame_, nullptr);
  }
  posted_.notify_all();
}

bool PlayerFrameMailbox::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace qm
