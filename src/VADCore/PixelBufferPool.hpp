#pragma once
// Recycles the memory of whole pictures of one size, so that a stream of frames (decoded,
// converted, rendered) does not allocate, zero-fill and page in a new block per frame: at an
// 8K eye that costs more than the decoding. A picture taken from the pool is an ordinary owned
// PixelBuffer; when its last copy is released, on whatever thread, its memory goes back to the
// pool (or is freed, when the pool already keeps `keepIdle` pictures, asks for another size now,
// or is gone). Memory therefore stays bounded by the pictures in flight plus `keepIdle`.
//
// A picture's memory is never handed out again while any copy of it (a queue, a painter, an
// encoder, an OpenCL buffer that wraps it) still holds it. Thread-safe.
//
//   PixelBufferPool pool;
//   PixelBuffer frame = pool.acquire(PixelFormat::BGRA8, 3840, 3840);  // contents unspecified
//   fill(frame);

#include <cstddef>
#include <memory>

#include "VADCore/PixelBuffer.hpp"

namespace qm {

class PixelBufferPool {
 public:
  explicit PixelBufferPool(std::size_t keepIdle = 3);
  ~PixelBufferPool();
  PixelBufferPool(const PixelBufferPool&) = delete;
  PixelBufferPool& operator=(const PixelBufferPool&) = delete;

  // An owned picture with rows padded as PixelBuffer's own (PixelBuffer::paddedBytesPerRow),
  // its contents unspecified: for pictures that are written whole. Throws std::invalid_argument
  // for a size no picture can have, std::bad_alloc when memory runs out.
  PixelBuffer acquire(PixelFormat format, int width, int height);

  // Released pictures kept for reuse now.
  std::size_t idleCount() const;
  // Memory blocks allocated since the pool was made (a reused picture allocates none).
  std::size_t allocationCount() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace qm
