#include "VAZAdovidiv/BackgroundFrameWriter.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "VADCore/PixelBufferPool.hpp"

namespace qm {
namespace {

// Each frame is painted with its number into a picture from a pool of two; the writer holds
// frame f until frame f + 1 has been painted. A picture handed out again while the writer
// still held it would show the later number.
TEST(BackgroundFrameWriter, APictureIsNotReusedWhileTheWriterHoldsIt) {
  constexpr int kFrames = 6;
  PixelBufferPool pool(2);
  std::mutex mutex;
  std::condition_variable painted;
  int paintedUpTo = -1;
  std::vector<int> written;
  {
    BackgroundFrameWriter writer([&](const PixelBuffer& picture, const PixelBuffer& secondView, MediaTime time) {
      std::unique_lock lock(mutex);
      painted.wait(lock, [&] { return paintedUpTo > time.value || paintedUpTo == kFrames; });
      EXPECT_TRUE(secondView.empty());
      for (std::size_t i = 0; i < picture.byteCount(); ++i)
        ASSERT_EQ(picture.data()[i], time.value) << "frame " << time.value << ", byte " << i;
      written.push_back(static_cast<int>(time.value));
    });
    for (int f = 0; f < kFrames; ++f) {
      PixelBuffer picture = pool.acquire(PixelFormat::BGRA8, 8, 4);
      std::memset(picture.data(), f, picture.byteCount());
      {
        std::lock_guard lock(mutex);
        paintedUpTo = f;
      }
      painted.notify_all();
      writer.submit(std::move(picture), {}, MediaTime{f, 30});
    }
    {
      std::lock_guard lock(mutex);
      paintedUpTo = kFrames;
    }
    painted.notify_all();
    writer.finish();
  }
  EXPECT_EQ(written, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(pool.allocationCount(), 2u);  // two pictures in flight at most
}

// The first failure comes back from the next call, and no later frame is written.
TEST(BackgroundFrameWriter, AFailureEndsTheWritingAndComesBack) {
  std::vector<std::int64_t> written;
  BackgroundFrameWriter writer([&](const PixelBuffer&, const PixelBuffer&, MediaTime time) {
    if (time.value == 2) throw std::runtime_error("encoder refused frame 2");
    written.push_back(time.value);
  });
  bool thrown = false;
  try {
    for (int f = 0; f < 6; ++f) writer.submit(PixelBuffer(PixelFormat::BGRA8, 2, 2), {}, MediaTime{f, 30});
    writer.finish();
  } catch (const std::runtime_error& e) {
    thrown = true;
    EXPECT_STREQ(e.what(), "encoder refused frame 2");
  }
  EXPECT_TRUE(thrown);
  EXPECT_THROW(writer.finish(), std::runtime_error);
  EXPECT_EQ(written, (std::vector<std::int64_t>{0, 1}));
}

}  // namespace
}  // namespace qm
