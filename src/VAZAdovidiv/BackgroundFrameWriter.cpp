#include "VAZAdovidiv/BackgroundFrameWriter.hpp"

#include <utility>

namespace qm {

BackgroundFrameWriter::BackgroundFrameWriter(Write write) : write_(std::move(write)), thread_([this] { run(); }) {}

BackgroundFrameWriter::~BackgroundFrameWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    pending_.reset();  // a job that failed elsewhere writes nothing more
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundFrameWriter::submit(PixelBuffer picture, PixelBuffer secondView, MediaTime time) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return idle() || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  pending_ = Frame{std::move(picture), std::move(secondView), time};
  changed_.notify_all();
}

void BackgroundFrameWriter::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return idle() || failure_; });
  if (failure_) std::rethrow_exception(failure_);
}

void BackgroundFrameWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return pending_ || stopping_; });
    if (!pending_) return;
    std::optional<Frame> frame = std::move(pending_);
    pending_.reset();
    writing_ = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      write_(frame->picture, frame->secondView, frame->time);
    } catch (...) {
      failure = std::current_exception();
    }
    frame.reset();  // the pictures go back before the renderer asks for the next ones
    lock.lock();
    writing_ = false;
    failure_ = failure;
    changed_.notify_all();
    if (failure_) return;
  }
}

}  // namespace qm
