#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "VADCore/PixelBufferPool.hpp"

namespace qm {
namespace {

TEST(PixelBufferPool, ReleasedPicturesAreReusedWithoutAllocating) {
  PixelBufferPool pool;
  const std::uint8_t* first = nullptr;
  for (int i = 0; i < 10; ++i) {
    PixelBuffer frame = pool.acquire(PixelFormat::BGRA8, 33, 7);
    ASSERT_TRUE(frame.ownsMemory());
    EXPECT_EQ(frame.bytesPerRow(), PixelBuffer::paddedBytesPerRow(PixelFormat::BGRA8, 33));
    EXPECT_EQ(frame.bytesPerRow(), PixelBuffer(PixelFormat::BGRA8, 33, 7).bytesPerRow());
    if (i == 0) first = frame.data();
    EXPECT_EQ(frame.data(), first);
    std::memset(frame.data(), i, frame.byteCount());
  }
  EXPECT_EQ(pool.allocationCount(), 1u);
  EXPECT_EQ(pool.idleCount(), 1u);
}

// Pictures held across several acquisitions (a queue, a painter, an encoder) keep their own
// memory and contents until every copy of them is gone.
TEST(PixelBufferPool, HeldPicturesAreNeverHandedOutAgain) {
  PixelBufferPool pool(2);
  std::vector<PixelBuffer> held;
  for (int i = 0; i < 6; ++i) {
    PixelBuffer frame = pool.acquire(PixelFormat::RGBAHalf, 16, 4);
    std::memset(frame.data(), i + 1, frame.byteCount());
    held.push_back(frame);                    // a copy shares the memory
    if (i % 2 == 0) held.push_back(held.back());  // two holders of one picture
  }
  std::set<const std::uint8_t*> distinct;
  for (const PixelBuffer& h : held) distinct.insert(h.data());
  EXPECT_EQ(distinct.size(), 6u);
  // Drop one holder of picture 0: the other still holds it, so the next picture is new memory.
  const std::uint8_t* pictureZero = held[0].data();
  held.erase(held.begin());
  PixelBuffer next = pool.acquire(PixelFormat::RGBAHalf, 16, 4);
  EXPECT_NE(next.data(), pictureZero);
  EXPECT_EQ(held[0].data()[0], 1);
  for (std::size_t k = 0; k < held.size(); ++k) {
    const std::uint8_t expected = held[k].data()[0];
    for (std::size_t b = 0; b < held[k].byteCount(); ++b) ASSERT_EQ(held[k].data()[b], expected);
  }
  // Everything released: the pool keeps only two pictures, the rest is freed.
  held.clear();
  next = PixelBuffer();
  EXPECT_EQ(pool.idleCount(), 2u);
}

TEST(PixelBufferPool, PicturesReleasedOnAnotherThreadOrAfterThePoolAreSafe) {
  PixelBuffer survivor;
  {
    PixelBufferPool pool;
    PixelBuffer a = pool.acquire(PixelFormat::BGRA8, 64, 64);
    const std::uint8_t* memory = a.data();
    std::thread([picture = std::move(a)]() mutable { picture = PixelBuffer(); }).join();
    EXPECT_EQ(pool.idleCount(), 1u);
    EXPECT_EQ(pool.acquire(PixelFormat::BGRA8, 64, 64).data(), memory);
    survivor = pool.acquire(PixelFormat::BGRA8, 64, 64);
    std::memset(survivor.data(), 7, survivor.byteCount());
  }
  EXPECT_EQ(survivor.data()[survivor.byteCount() - 1], 7);  // freed when `survivor` goes
}

TEST(PixelBufferPool, ANewSizeDropsPicturesOfTheOldOne) {
  PixelBufferPool pool;
  PixelBuffer small = pool.acquire(PixelFormat::BGRA8, 8, 8);
  { PixelBuffer other = pool.acquire(PixelFormat::BGRA8, 8, 8); }
  EXPECT_EQ(pool.idleCount(), 1u);
  PixelBuffer large = pool.acquire(PixelFormat::BGRA8, 32, 8);
  EXPECT_EQ(pool.idleCount(), 0u);
  small = PixelBuffer();  // the old size is not kept
  EXPECT_EQ(pool.idleCount(), 0u);
  EXPECT_EQ(large.width(), 32);
  EXPECT_THROW(pool.acquire(PixelFormat::BGRA8, 0, 8), std::invalid_argument);
  EXPECT_THROW(pool.acquire(PixelFormat::BGRA8, 8, -1), std::invalid_argument);
}

TEST(PixelBuffer, UninitializedAndAdoptedPictures) {
  PixelBuffer u = PixelBuffer::uninitialized(PixelFormat::RGBAHalf, 5, 3);
  EXPECT_TRUE(u.ownsMemory());
  EXPECT_EQ(u.bytesPerRow(), 64u);
  EXPECT_THROW(PixelBuffer::uninitialized(PixelFormat::BGRA8, 0, 3), std::invalid_argument);
  bool released = false;
  {
    std::shared_ptr<std::uint8_t[]> storage(new std::uint8_t[64 * 2], [&](std::uint8_t* p) {
      released = true;
      delete[] p;
    });
    PixelBuffer a = PixelBuffer::adopt(PixelFormat::BGRA8, 16, 2, 64, std::move(storage));
    PixelBuffer copy = a;
    a = PixelBuffer();
    EXPECT_FALSE(released);
  }
  EXPECT_TRUE(released);
  EXPECT_THROW(PixelBuffer::adopt(PixelFormat::BGRA8, 16, 2, 32, nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace qm
