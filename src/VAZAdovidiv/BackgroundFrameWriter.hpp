#pragma once
// Writes rendered frames on a thread of its own, one frame behind the renderer: while the
// encoder waits for its own threads to take a frame, the next one is rendered. `write` runs
// for each frame in order on that thread; the first exception it throws comes back from the
// next submit() or from finish(), and no later frame is written. At most two frames are in
// flight: the one being written and the one being rendered, so a renderer that takes its
// pictures from a PixelBufferPool needs two of them, and a picture goes back to the pool only
// once the writer is done with it.
//
//   BackgroundFrameWriter frames([&](const PixelBuffer& p, const PixelBuffer&, MediaTime t) { writer.appendFrame(p, t); });
//   while (...) { PixelBuffer p = pool.acquire(...); render(p); frames.submit(std::move(p), {}, time); }
//   frames.finish();

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "VADCore/PixelBuffer.hpp"
#include "VADMedia/MediaTime.hpp"

namespace qm {

class BackgroundFrameWriter {
 public:
  // The frame's picture, a second view's picture (MV-HEVC; else empty) and its time.
  using Write = std::function<void(const PixelBuffer&, const PixelBuffer&, MediaTime)>;

  explicit BackgroundFrameWriter(Write write);
  // Drops a frame not yet written and waits for the one being written.
  ~BackgroundFrameWriter();
  BackgroundFrameWriter(const BackgroundFrameWriter&) = delete;
  BackgroundFrameWriter& operator=(const BackgroundFrameWriter&) = delete;

  // Hands a frame over once the previous one is written; the pictures are held until then.
  void submit(PixelBuffer picture, PixelBuffer secondView, MediaTime time);
  // Waits until every frame handed over is written; rethrows the first failure.
  void finish();

 private:
  struct Frame {
    PixelBuffer picture, secondView;
    MediaTime time;
  };

  bool idle() const { return !pending_ && !writing_; }
  void run();

  Write write_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Frame> pending_;
  bool writing_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once everything it uses exists
};

}  // namespace qm
