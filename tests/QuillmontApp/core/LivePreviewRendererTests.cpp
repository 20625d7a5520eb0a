// The live preview's render worker: which engine it makes, that only the newest frame is
// rendered, and a real preview of a turning camera that holds the scene still.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "OSVIMU/IMUExtractor.hpp"
#include "QuillmontApp/ExportTestScenes.hpp"
#include "QuillmontApp/core/LivePreviewFrame.hpp"
#include "QuillmontApp/core/LivePreviewRenderer.hpp"
#include "QuillmontApp/core/SettingsTimelineMapping.hpp"
#include "VADStabilization/StabilizationTimelineBuilder.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

// Records the width of every frame it renders; while `hold` is set it waits inside render()
// until the test lets it go, so the test can queue frames behind a running one.
class LatchedRenderer final : public LivePreviewEyeRenderer {
 public:
  // State that the test thread and the worker's render() both use, every field read and written
  // under `mutex`. `changed` is signalled when render() enters and when the test clears `hold`.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    // While true, render() blocks after recording its frame. The test sets it before the worker
    // exists, so the very first frame is caught.
    bool hold = false;
    // True only while a render() call is between recording its width and returning. It lets the
    // test know a frame is running before it queues more behind it.
    bool inside = false;
    // The source width of each frame rendered, in render order. The tests use the width to tell
    // requests apart.
    std::vector<int> widths;
  };
  explicit LatchedRenderer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::string backend() const override { return "latched"; }
  // The destination is left untouched. The frame is recorded and announced first, and only then
  // does the call wait for `hold`. A test waiting on `inside` therefore always sees the width
  // already pushed.
  void render(const PixelBuffer& source, PixelBuffer&, const FisheyeERPPixelRenderOptions&,
              const StabilizationQuaternion&) override {
    std::unique_lock lock(shared_->mutex);
    shared_->widths.push_back(source.width());
    shared_->inside = true;
    shared_->changed.notify_all();
    // The wait releases `mutex`, so the test can take it to clear `hold`. The predicate is
    // rechecked under the lock, so a notify sent before this wait begins is not lost.
    shared_->changed.wait(lock, [&] { return !shared_->hold; });
    shared_->inside = false;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

// A 16-row BGRA frame at time 0 with default settings. Only its width varies, and the width serves
// as the request's label.
LivePreviewRequest requestOfWidth(int width, std::shared_ptr<const StabilizationTimeline> timeline) {
  return {PixelBuffer(PixelFormat::BGRA8, width, 16), 0.0, std::move(timeline), StabSettings{}};
}

// The first factory throws. The worker must go on to the CPU factory and report it through
// `ready`. When no factory yields an engine, the worker must call `unavailable` and never paint.
TEST(LivePreviewRenderer, FallsBackToTheNextEngineAndSaysWhenThereIsNone) {
  const auto failing = []() -> std::unique_ptr<LivePreviewEyeRenderer> {
    throw std::runtime_error("no OpenCL device");
  };
  {
    std::promise<std::string> backend;
    LivePreviewRenderer worker({.ready = [&](const std::string& b) { backend.set_value(b); }},
                               {failing, &LivePreviewEyeRenderer::makeCPU});
    // Blocks until the worker thread has made its engine and called `ready`.
    EXPECT_EQ(backend.get_future().get(), "cpu");
  }
  {
    std::promise<void> unavailable;
    std::atomic<int> pictures{0};
    LivePreviewRenderer worker({.unavailable = [&] { unavailable.set_value(); },
                                .picture = [&](LivePreviewPicture) { ++pictures; }},
                               {failing, [] { return std::unique_ptr<LivePreviewEyeRenderer>(); }});
    // Waiting for `unavailable` first means the frame is submitted to a worker already known to
    // have no engine.
    unavailable.get_future().get();
    worker.submit(requestOfWidth(64, std::make_shared<StabilizationTimeline>()));
    // Destruction joins the worker: whatever it took was dropped, nothing was painted.
    (void)worker;
    EXPECT_EQ(pictures.load(), 0);
  }
}

// While one frame renders, later submissions replace each other instead of queueing. Of 48, 64 and
// 80, only 80 is rendered after 32.
TEST(LivePreviewRenderer, OnlyTheNewestWaitingFrameIsRendered) {
  auto shared = std::make_shared<LatchedRenderer::Shared>();
  shared->hold = true;
  std::mutex mutex;
  std::condition_variable delivered;
  std::vector<std::int64_t> pictures;
  const auto timeline = std::make_shared<StabilizationTimeline>();
  {
    LivePreviewRenderer worker({.picture =
                                    [&](LivePreviewPicture p) {
                                      std::lock_guard lock(mutex);
                                      pictures.push_back(p.picture.width());
                                      delivered.notify_all();
                                    }},
                               {[&] { return std::make_unique<LatchedRenderer>(shared); }});
    worker.submit(requestOfWidth(32, timeline));
    {
      std::unique_lock lock(shared->mutex);
      // Until this returns, frame 32 might not have been taken yet, and it could be replaced like
      // the others.
      shared->changed.wait(lock, [&] { return shared->inside; });
    }
    // While frame 32 renders, three more arrive; only the last one survives.
    worker.submit(requestOfWidth(48, timeline));
    worker.submit(requestOfWidth(64, timeline));
    worker.submit(requestOfWidth(80, timeline));
    {
      // `hold` is cleared under the render mutex. A render() that checks its predicate cannot then
      // miss the change between its check and its wait.
      std::lock_guard lock(shared->mutex);
      shared->hold = false;
    }
    shared->changed.notify_all();
    std::unique_lock lock(mutex);
    // Two pictures are expected: frame 32 and the newest waiting frame, 80.
    delivered.wait(lock, [&] { return pictures.size() == 2; });
  }
  EXPECT_EQ(shared->widths, (std::vector<int>{32, 80}));
  // Every picture is the preview's square, whatever the frame's size.
  EXPECT_EQ(pictures, (std::vector<std::int64_t>{1024, 1024}));
}

// renderFrame with a request whose timeline is null yields an empty result, and no engine call
// result is returned.
TEST(LivePreviewRenderer, NoTimelineGivesNoPicture) {
  auto renderer = LivePreviewEyeRenderer::makeCPU();
  PixelBufferPool pictures;
  EXPECT_FALSE(LivePreviewRenderer::renderFrame(*renderer, requestOfWidth(64, nullptr), pictures));
}

// Fills the whole destination with one byte: the source's width modulo 256.
class FillingRenderer final : public LivePreviewEyeRenderer {
 public:
  std::string backend() const override { return "filling"; }
  void render(const PixelBuffer& source, PixelBuffer& destination, const FisheyeERPPixelRenderOptions&,
              const StabilizationQuaternion&) override {
    // Every byte gets width % 256. Widths 1 to 12 therefore each give a distinct, checkable fill.
    std::memset(destination.data(), source.width() % 256, destination.byteCount());
  }
};

// True when every byte equals `value`. A buffer of zero bytes counts as filled.
bool filledWith(const PixelBuffer& picture, int value) {
  return std::all_of(picture.data(), picture.data() + picture.byteCount(),
                     [value](std::uint8_t byte) { return byte == value; });
}

// The pool must not hand out memory that a delivered picture still uses. Memory must come back
// once the pictures are dropped.
TEST(LivePreviewRenderer, APictureHandedOverIsNotRenderedIntoAgainWhileHeld) {
  FillingRenderer renderer;
  PixelBufferPool pictures;
  const auto timeline = std::make_shared<StabilizationTimeline>();
  // The painter holds every picture while more frames are rendered.
  std::vector<PixelBuffer> held;
  for (int width = 1; width <= 5; ++width) {
    auto picture = LivePreviewRenderer::renderFrame(renderer, requestOfWidth(width, timeline), pictures);
    ASSERT_TRUE(picture);
    // Keeping the picture here keeps its memory busy for the next renderFrame calls.
    held.push_back(picture->picture);
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(filledWith(held[static_cast<std::size_t>(i)], i + 1)) << i;
    // Each held picture has memory of its own, distinct from every picture before it.
    for (int j = 0; j < i; ++j) EXPECT_NE(held[static_cast<std::size_t>(i)].data(), held[static_cast<std::size_t>(j)].data());
  }
  // Once let go, their memory is rendered into again instead of new memory.
  held.clear();
  // Seven more frames after the five held ones were released. These must all be served from the
  // five buffers already allocated.
  for (int width = 6; width <= 12; ++width) {
    auto picture = LivePreviewRenderer::renderFrame(renderer, requestOfWidth(width, timeline), pictures);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(filledWith(picture->picture, width));
  }
  // Five allocations come from the first loop. The second loop adds none.
  EXPECT_EQ(pictures.allocationCount(), 5u);
}

// The picture from a pool buffer pre-filled with 0x5A must match, byte for byte, a render into a
// new buffer. This shows the engine writes every pixel, including those outside the lens.
TEST(LivePreviewRenderer, ARecycledPictureIsWrittenWhole) {
  // A picture whose memory held something else shows exactly what a fresh one shows.
  auto renderer = LivePreviewEyeRenderer::makeCPU();
  const auto timeline = std::make_shared<StabilizationTimeline>();
  // A 256x256 pattern with x, y and x^y in the colour bytes, so neighbouring pixels differ and
  // stale bytes would show.
  PixelBuffer eye(PixelFormat::BGRA8, 256, 256);
  for (int y = 0; y < eye.height(); ++y)
    for (int x = 0; x < eye.width(); ++x) {
      std::uint8_t* p = eye.row(y) + 4 * x;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = 255;
    }
  StabSettings settings;
  settings.outputFovDeg = 120;  // the square holds pixels outside the lens as well
  PixelBuffer fresh(PixelFormat::BGRA8, kLivePreviewSize, kLivePreviewSize);
  renderer->render(eye, fresh, livePreviewRenderOptions(settings), StabilizationQuaternion::identity());

  PixelBufferPool pictures;
  {
    // The buffer goes back to the pool when `used` leaves this scope, dirty. It becomes the one
    // renderFrame is given next.
    PixelBuffer used = pictures.acquire(PixelFormat::BGRA8, kLivePreviewSize, kLivePreviewSize);
    std::memset(used.data(), 0x5A, used.byteCount());
  }
  const auto picture = LivePreviewRenderer::renderFrame(*renderer,
                                                        {eye, 0.0, timeline, settings}, pictures);
  ASSERT_TRUE(picture);
  // One allocation in total shows renderFrame reused the dirty buffer rather than a new one.
  EXPECT_EQ(pictures.allocationCount(), 1u);
  // Each row is 4 bytes per BGRA pixel across the 1024-wide square.
  for (int y = 0; y < kLivePreviewSize; ++y)
    ASSERT_EQ(std::memcmp(picture->picture.row(y), fresh.row(y), 4 * kLivePreviewSize), 0) << "row " << y;
}

TEST(LivePreviewRenderer, PreviewOfAShakingCameraHoldsTheSceneStill) {
  testkit::TemporaryDirectory dir;
  const auto clip = dir.file("turning.vad");
  apptest::writeSceneClip(clip, apptest::shakingCamera);
  const StabSettings settings = apptest::sceneExportSettings(StabilizationMode::lock);
  // The lock-mode timeline is built from the clip's IMU samples at 15 frames per second, using the
  // timeline options derived from the export settings.
  auto timeline = std::make_shared<const StabilizationTimeline>(
      StabilizationTimelineBuilder().build(IMUExtractor().extract(clip), 15.0f, stabilizationTimelineOptions(settings)));
  // An empty timeline gives the picture without any correction. It is the baseline the motion is
  // measured against.
  const auto unstabilized = std::make_shared<const StabilizationTimeline>();

  // The player's frames of the left eye, through the worker one by one.
  std::mutex mutex;
  std::condition_variable delivered;
  std::vector<LivePreviewPicture> pictures;
  LivePreviewRenderer worker({.picture =
                                  [&](LivePreviewPicture p) {
                                    std::lock_guard lock(mutex);
                                    pictures.push_back(std::move(p));
                                    delivered.notify_all();
                                  }},
                             {&LivePreviewEyeRenderer::makeCPU});
  std::vector<cv::Mat> stabilized, plain;
  VideoFrameReader reader(clip, 1);
  while (auto frame = reader.next()) {
    // Each frame is submitted twice, stabilized then plain. The test waits for each picture before
    // the next submit, so the newest-only rule never drops one.
    for (const auto& line : {timeline, unstabilized}) {
      const std::size_t before = pictures.size();
      worker.submit({frame->pixels, frame->presentationTime.seconds(), line, settings});
      std::unique_lock lock(mutex);
      delivered.wait(lock, [&] { return pictures.size() == before + 1; });
      (line == timeline ? stabilized : plain).push_back(apptest::greyEyeSizedPicture(pictures.back().picture));
    }
  }
  ASSERT_EQ(stabilized.size(), 15u);
  // Pictures alternate stabilized and plain. Index 2 is frame 1 stabilized (1 × 2 + 0), and index
  // 28 is frame 14 (14 × 2 + 0).
  EXPECT_EQ(pictures[2].frameIndex, 1);
  EXPECT_EQ(pictures[28].frameIndex, 14);
  const double input = apptest::meanFrameMotion(plain);
  const double preview = apptest::meanFrameMotion(stabilized);
  // The plain input must really move, by more than 2 px per frame. The stabilized preview must
  // move under a quarter of that.
  EXPECT_GT(input, 2.0);
  EXPECT_LT(preview, 0.25 * input) << "input " << input << " preview " << preview;
  std::cout << "input moves " << input << " px per frame, the preview " << preview << "\n";
}

}  // namespace
}  // namespace qm
