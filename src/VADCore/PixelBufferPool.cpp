#include "VADCore/PixelBufferPool.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace qm {

struct PixelBufferPool::Shared {
  struct Shape {
    PixelFormat format = PixelFormat::BGRA8;
    int width = 0;
    int height = 0;
    bool operator==(const Shape&) const = default;
  };

  explicit Shared(std::size_t keep) : keepIdle(keep) {}

  const std::size_t keepIdle;
  mutable std::mutex mutex;
  Shape shape;                                    // of the pictures in `idle`
  std::vector<std::unique_ptr<std::uint8_t[]>> idle;
  std::size_t allocations = 0;

  // Takes back the memory of a released picture of `released` shape, or frees it.
  void giveBack(std::uint8_t* memory, const Shape& released) {
    std::unique_ptr<std::uint8_t[]> block(memory);
    std::lock_guard lock(mutex);
    if (released == shape && idle.size() < keepIdle) idle.push_back(std::move(block));
  }
};

PixelBufferPool::PixelBufferPool(std::size_t keepIdle) : shared_(std::make_shared<Shared>(keepIdle)) {}

PixelBufferPool::~PixelBufferPool() = default;

PixelBuffer PixelBufferPool::acquire(PixelFormat format, int width, int height) {
  const std::size_t bytesPerRow = PixelBuffer::paddedBytesPerRow(format, width);
  // Checks the size before anything is allocated.
  if (width <= 0 || height <= 0) return PixelBuffer::adopt(format, width, height, bytesPerRow, nullptr);
  const Shared::Shape shape{format, width, height};
  std::unique_ptr<std::uint8_t[]> block;
  {
    std::lock_guard lock(shared_->mutex);
    if (!(shared_->shape == shape)) {
      shared_->shape = shape;
      shared_->idle.clear();
    }
    if (!shared_->idle.empty()) {
      block = std::move(shared_->idle.back());
      shared_->idle.pop_back();
    }
  }
  if (!block) {
    const std::size_t rows = static_cast<std::size_t>(height);
    if (bytesPerRow > static_cast<std::size_t>(-1) / rows)  // reported by adopt() below
      return PixelBuffer::adopt(format, width, height, bytesPerRow, nullptr);
    block.reset(new std::uint8_t[bytesPerRow * rows]);
    std::lock_guard lock(shared_->mutex);
    ++shared_->allocations;
  }
  std::weak_ptr<Shared> owner = shared_;
  // Should making the shared owner fail, it runs the deleter itself: the block is not lost.
  std::shared_ptr<std::uint8_t[]> storage(block.release(), [owner, shape](std::uint8_t* memory) {
    if (auto pool = owner.lock()) pool->giveBack(memory, shape);
    else delete[] memory;
  });
  return PixelBuffer::adopt(format, width, height, bytesPerRow, std::move(storage));
}

std::size_t PixelBufferPool::idleCount() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->idle.size();
}

std::size_t PixelBufferPool::allocationCount() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->allocations;
}

}  // namespace qm
