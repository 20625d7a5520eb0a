// The live preview widget: frames from the tap reach the renderer only when the player shows a
// new one, with the timeline record and options the settings ask for; the picture is painted
// aspect-fit on black; no renderer is said once; and a real preview of a turning camera.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "OSVIMU/IMUExtractor.hpp"
#include "QuillmontApp/ExportTestScenes.hpp"
#include "QuillmontApp/fakes/ModelRig.hpp"
#include "QuillmontApp/core/SettingsTimelineMapping.hpp"
#include "QuillmontApp/ui/LivePreviewView.hpp"
#include "VADStabilization/StabilizationTimelineBuilder.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

// Paints the destination white and records what it was asked.
class RecordingRenderer final : public LivePreviewEyeRenderer {
 public:
  struct Call {
    int sourceWidth;
    FisheyeERPPixelRenderOptions options;
    StabilizationQuaternion correction;
  };
  struct Log {
    std::mutex mutex;
    std::vector<Call> calls;
  };
  explicit RecordingRenderer(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  std::string backend() const override { return "recording"; }
  void render(const PixelBuffer& source, PixelBuffer& destination, const FisheyeERPPixelRenderOptions& options,
              const StabilizationQuaternion& correction) override {
    for (int y = 0; y < destination.height(); ++y) std::fill_n(destination.row(y), destination.width() * 4, 0xff);
    std::lock_guard lock(log_->mutex);
    log_->calls.push_back({source.width(), options, correction});
  }

 private:
  std::shared_ptr<Log> log_;
};

struct RecordingView {
  std::shared_ptr<RecordingRenderer::Log> log = std::make_shared<RecordingRenderer::Log>();
  LivePreviewView view{nullptr, {[log = log] { return std::make_unique<RecordingRenderer>(log); }}};

  void post(double seconds, int width = 64) {
    view.frameTap()->post(std::make_shared<const PlayerFrame>(PlayerFrame{PixelBuffer(PixelFormat::BGRA8, width, 32), seconds}));
  }
  // One tick with a new frame, and its picture painted.
  void renderOne() {
    QSignalSpy painted(&view, &LivePreviewView::pictureChanged);
    ASSERT_TRUE(view.tick());
    ASSERT_TRUE(painted.wait(20000));
  }
  RecordingRenderer::Call lastCall() {
    std::lock_guard lock(log->mutex);
    return log->calls.back();
  }
};

// A timeline of `count` records whose corrections turn by one more degree each.
std::shared_ptr<const StabilizationTimeline> countingTimeline(int count, float frameRate) {
  auto timeline = std::make_shared<StabilizationTimeline>();
  timeline->frameRate = frameRate;
  for (int i = 0; i < count; ++i) {
    StabilizationFrameTransform t;
    t.frameIndex = i;
    t.correction = StabilizationQuaternion::fromRotationVector(0, i * M_PI / 180, 0);
    timeline->samples.push_back(t);
  }
  return timeline;
}

TEST(LivePreviewView, RendersOnlyNewFramesSoNothingWhilePaused) {
  RecordingView v;
  v.view.setTimeline(countingTimeline(30, 29.97f));
  EXPECT_FALSE(v.view.tick()) << "no frame shown yet";
  v.post(0.0);
  v.renderOne();
  // Paused: the player shows no new frame, so ticks do nothing and the picture stays.
  const QImage before = v.view.picture();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(v.view.tick());
  QCoreApplication::processEvents();
  EXPECT_EQ(v.view.submittedFrames(), 1);
  EXPECT_EQ(v.view.picture().cacheKey(), before.cacheKey());
  // Playing again: the newest of the frames shown since the last tick is rendered.
  v.post(0.1, 48);
  v.post(0.2, 80);
  v.renderOne();
  EXPECT_EQ(v.lastCall().sourceWidth, 80);
  EXPECT_EQ(v.view.submittedFrames(), 2);
  // Without a timeline nothing is rendered.
  v.view.setTimeline(nullptr);
  v.post(0.3);
  EXPECT_FALSE(v.view.tick());
}

TEST(LivePreviewView, HalfASecondAt2997FramesPerSecondLooksUpFrame15) {
  RecordingView v;
  const auto timeline = countingTimeline(30, 29.97f);
  v.view.setTimeline(timeline);
  v.post(0.5);
  v.renderOne();
  const StabilizationQuaternion q = v.lastCall().correction;
  const StabilizationQuaternion expected = timeline->samples[15].correction;
  EXPECT_DOUBLE_EQ(q.w, expected.w);
  EXPECT_DOUBLE_EQ(q.y, expected.y);
}

TEST(LivePreviewView, RenderOptionsFollowTheSettings) {
  RecordingView v;
  v.view.setTimeline(countingTimeline(2, 30));
  StabSettings s;
  s.inputFovDeg = 200;
  s.outputFovDeg = 140;
  s.distortionK1 = 0.25;
  s.distortionK4 = -0.125;
  struct Case {
    OutputMode mode;
    bool lens;
    OutputProjectionKind projection;
    double fov;
  };
  const Case cases[] = {
      {OutputMode::stabilizedSbsERP, true, OutputProjectionKind::equirectangular, 140},
      {OutputMode::stabilizedMVHEVCERP, false, OutputProjectionKind::equirectangular, 140},
      {OutputMode::stabilizedDualFisheye, true, OutputProjectionKind::equidistantFisheye, 180},
      {OutputMode::resolvePanoMapPackage, false, OutputProjectionKind::equidistantFisheye, 200},
  };
  for (const Case& c : cases) {
    s.outputMode = c.mode;
    s.lensDistortionEnabled = c.lens;
    v.view.setSettings(s);
    v.post(0.0);
    v.renderOne();
    const FisheyeERPPixelRenderOptions o = v.lastCall().options;
    EXPECT_EQ(o.projectionKind, c.projection) << rawValue(c.mode);
    EXPECT_EQ(o.outputFovDeg, c.fov) << rawValue(c.mode);
    EXPECT_EQ(o.inputFovDeg, 200);
    EXPECT_EQ(o.outputWidth, 1024);
    EXPECT_EQ(o.outputHeight, 1024);
    EXPECT_EQ(o.distortionK1, c.lens ? 0.25 : 0.0) << rawValue(c.mode);
    EXPECT_EQ(o.distortionK4, c.lens ? -0.125 : 0.0) << rawValue(c.mode);
  }
}

TEST(LivePreviewView, PaintsThePictureAspectFitOnBlack) {
  RecordingView v;
  v.view.setTimeline(countingTimeline(1, 30));
  v.view.resize(1600, 900);
  v.post(0.0);
  v.renderOne();
  const QImage shown = v.view.grab().toImage();
  ASSERT_EQ(shown.size(), QSize(1600, 900));
  // 900 x 900 in the middle, 350-pixel black bars left and right.
  for (int y : {0, 450, 899}) {
    EXPECT_EQ(QColor(shown.pixel(349, y)), QColor(Qt::black)) << y;
    EXPECT_EQ(QColor(shown.pixel(350, y)), QColor(Qt::white)) << y;
    EXPECT_EQ(QColor(shown.pixel(1249, y)), QColor(Qt::white)) << y;
    EXPECT_EQ(QColor(shown.pixel(1250, y)), QColor(Qt::black)) << y;
  }
}

// Holds the making of a renderer back (as a first OpenCL kernel build does) until opened.
class RendererGate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

bool anyLightPixel(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) > 128) return true;
  return false;
}

TEST(LivePreviewView, SaysTheRendererIsBeingBuiltUntilTheFirstPicture) {
  auto log = std::make_shared<RecordingRenderer::Log>();
  auto gate = std::make_shared<RendererGate>();
  LivePreviewView view(nullptr, {[log, gate] {
                         gate->wait();
                         return std::make_unique<RecordingRenderer>(log);
                       }});
  // Opened at the latest before the view goes, so that its worker can be joined.
  struct OpenOnExit {
    std::shared_ptr<RendererGate> gate;
    ~OpenOnExit() { gate->open(); }
  } opener{gate};
  view.resize(400, 300);
  view.setTimeline(countingTimeline(1, 30));
  view.frameTap()->post(std::make_shared<const PlayerFrame>(PlayerFrame{PixelBuffer(PixelFormat::BGRA8, 64, 32), 0}));
  ASSERT_TRUE(view.tick());  // the frame waits while the renderer is being made

  const QString building = fakes::inUserLanguage("构建实时预览…", "Building live preview…");
  EXPECT_EQ(view.placeholderText(), building);
  const QImage waiting = view.grab().toImage();
  EXPECT_TRUE(anyLightPixel(waiting)) << "the text is painted over the black";
  EXPECT_EQ(QColor(waiting.pixel(0, 0)), QColor(Qt::black));

  QSignalSpy painted(&view, &LivePreviewView::pictureChanged);
  gate->open();
  ASSERT_TRUE(painted.wait(20000));
  EXPECT_TRUE(view.placeholderText().isEmpty());
  EXPECT_EQ(QColor(view.grab().toImage().pixel(200, 150)), QColor(Qt::white));
}

TEST(LivePreviewView, SaysOnceWhenNoRendererCanBeMade) {
  const auto failing = []() -> std::unique_ptr<LivePreviewEyeRenderer> { throw std::runtime_error("no device"); };
  LivePreviewView view(nullptr, {failing, failing});
  QSignalSpy unavailable(&view, &LivePreviewView::rendererUnavailable);
  EXPECT_FALSE(view.tick());  // the worker starts with the first tick (or showing)
  ASSERT_TRUE(unavailable.wait(20000));
  view.setTimeline(countingTimeline(1, 30));
  view.frameTap()->post(std::make_shared<const PlayerFrame>(PlayerFrame{PixelBuffer(PixelFormat::BGRA8, 16, 16), 0}));
  view.tick();
  QTest::qWait(0);
  EXPECT_EQ(unavailable.count(), 1);
  EXPECT_TRUE(view.picture().isNull());
  EXPECT_TRUE(view.backend().isEmpty());
  EXPECT_TRUE(view.placeholderText().isEmpty()) << "nothing is being built any more";
}

cv::Mat greyPicture(const QImage& picture) {
  QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  return apptest::greyEyeSizedPicture(PixelBuffer::borrow(PixelFormat::BGRA8, rgb.width(), rgb.height(),
                                                          static_cast<std::size_t>(rgb.bytesPerLine()), rgb.bits()));
}

TEST(LivePreviewView, PreviewOfAShakingCameraMovesFarLessThanTheCamera) {
  testkit::TemporaryDirectory dir;
  const auto clip = dir.file("turning.vad");
  apptest::writeSceneClip(clip, apptest::shakingCamera);
  const StabSettings settings = apptest::sceneExportSettings(StabilizationMode::lock);
  const auto timeline = std::make_shared<const StabilizationTimeline>(
      StabilizationTimelineBuilder().build(IMUExtractor().extract(clip), 15.0f, stabilizationTimelineOptions(settings)));
  auto identity = std::make_shared<StabilizationTimeline>();
  identity->frameRate = 15;

  // The same frames through a stabilized preview and one whose timeline holds no correction.
  LivePreviewView stabilized(nullptr, {&LivePreviewEyeRenderer::makeCPU});
  LivePreviewView plain(nullptr, {&LivePreviewEyeRenderer::makeCPU});
  stabilized.setTimeline(timeline);
  plain.setTimeline(identity);
  for (LivePreviewView* view : {&stabilized, &plain}) view->setSettings(settings);
  std::vector<cv::Mat> held, moving;
  VideoFrameReader reader(clip, 1);
  while (auto frame = reader.next()) {
    const auto shown = std::make_shared<const PlayerFrame>(PlayerFrame{frame->pixels, frame->presentationTime.seconds()});
    for (LivePreviewView* view : {&stabilized, &plain}) {
      QSignalSpy painted(view, &LivePreviewView::pictureChanged);
      view->frameTap()->post(shown);
      ASSERT_TRUE(view->tick());
      ASSERT_TRUE(painted.wait(20000));
      (view == &stabilized ? held : moving).push_back(greyPicture(view->picture()));
    }
  }
  ASSERT_EQ(held.size(), 15u);
  const double camera = apptest::meanFrameMotion(moving);
  const double preview = apptest::meanFrameMotion(held);
  EXPECT_GT(camera, 2.0);
  EXPECT_LT(preview, 0.25 * camera) << "camera " << camera << " preview " << preview;
}

}  // namespace
}  // namespace qm
