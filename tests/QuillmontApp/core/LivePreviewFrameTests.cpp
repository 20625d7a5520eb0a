// What the live preview does with a frame before and after the renderer: the timeline record
// it looks up, the re-projection per output mode, and where the picture lands in a view.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <limits>

#include "QuillmontApp/core/AspectFitRect.hpp"
#include "QuillmontApp/core/LivePreviewEyeRenderer.hpp"
#include "QuillmontApp/core/LivePreviewFrame.hpp"
#include "QuillmontApp/core/LivePreviewTimeline.hpp"
#include "QuillmontApp/core/PreviewProjection.hpp"
#include "ZIRUzadided/OpenCLContext.hpp"

namespace qm {
namespace {

TEST(LivePreviewFrame, FrameShowingAtATimeIsTimeTimesRateRounded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    float rate;
    std::int64_t index;
  };
  const Case cases[] = {
      {0.5, 29.97f, 15},   // 14.985 rounds up
      {0.0, 29.97f, 0},
      {1.0, 50.0f, 50},
      {0.25, 2.0f, 1},     // 0.5: halves away from zero
      {-0.25, 2.0f, -1},   // the timeline clamps it to its first record
      {3.4, 0.5f, 3},      // a rate below 1 counts as 1
      {3.6, std::numeric_limits<float>::quiet_NaN(), 4},
      {nan, 30.0f, 0},
      {inf, 30.0f, std::numeric_limits<std::int64_t>::max()},
      {-1e300, 30.0f, std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(LivePreviewTimeline::frameIndex(c.rate, c.seconds), c.index) << c.seconds << " " << c.rate;
}

TEST(LivePreviewFrame, RenderOptionsFollowTheOutputMode) {
  StabSettings s;
  s.inputFovDeg = 207.68;
  s.outputFovDeg = 150;
  struct Case {
    OutputMode mode;
    OutputProjectionKind projection;
    double outputFov;
  };
  const Case cases[] = {
      {OutputMode::stabilizedSbsERP, OutputProjectionKind::equirectangular, 150},
      {OutputMode::stabilizedMVHEVCERP, OutputProjectionKind::equirectangular, 150},
      {OutputMode::stabilizedDualFisheye, OutputProjectionKind::equidistantFisheye, 180},
      {OutputMode::resolvePanoMapPackage, OutputProjectionKind::equidistantFisheye, 207.68},
  };
  for (const Case& c : cases) {
    s.outputMode = c.mode;
    const FisheyeERPPixelRenderOptions o = livePreviewRenderOptions(s);
    EXPECT_EQ(o.projectionKind, c.projection) << rawValue(c.mode);
    EXPECT_EQ(o.outputFovDeg, c.outputFov) << rawValue(c.mode);
    EXPECT_EQ(o.outputWidth, 1024);
    EXPECT_EQ(o.outputHeight, 1024);
    EXPECT_EQ(o.inputFovDeg, 207.68);
    EXPECT_EQ(o.centerXOffsetNormalized, 0);
    EXPECT_EQ(o.centerYOffsetNormalized, 0);
    const PreviewProjection p = PreviewProjection::forSettings(s);
    EXPECT_EQ(p.projection, c.projection);
    EXPECT_EQ(p.fovDeg, c.outputFov);
  }
}

TEST(LivePreviewFrame, LensCoefficientsOnlyWhileDistortionIsOn) {
  StabSettings s;
  s.distortionK1 = 0.1;
  s.distortionK2 = -0.2;
  s.distortionK3 = 0.03;
  s.distortionK4 = -0.004;
  s.lensDistortionEnabled = true;
  FisheyeERPPixelRenderOptions o = livePreviewRenderOptions(s);
  EXPECT_EQ(o.distortionK1, 0.1);
  EXPECT_EQ(o.distortionK2, -0.2);
  EXPECT_EQ(o.distortionK3, 0.03);
  EXPECT_EQ(o.distortionK4, -0.004);
  s.lensDistortionEnabled = false;
  o = livePreviewRenderOptions(s);
  EXPECT_EQ(o.distortionK1, 0);
  EXPECT_EQ(o.distortionK2, 0);
  EXPECT_EQ(o.distortionK3, 0);
  EXPECT_EQ(o.distortionK4, 0);
}

TEST(LivePreviewFrame, LargeEyesAreDecodedNoLargerThanThePreviewNeeds) {
  struct Case {
    int width, height, largestSide;
    DecodedFrameSize size;
  };
  const Case cases[] = {
      {3840, 3840, kLivePreviewSourceSide, {1280, 1280}},
      {5760, 5760, kLivePreviewSourceSide, {1440, 1440}},
      {4096, 4096, kLivePreviewSourceSide, {1364, 1364}},
      {2048, 2048, kLivePreviewSourceSide, {1364, 1364}},  // two thirds
      {3840, 2160, 2048, {1920, 1080}},
      {2160, 3840, 2048, {1080, 1920}},
      {4000, 3000, 1000, {1000, 750}},
      {3000, 2000, 2048, {2000, 1332}},    // two thirds of 2000 rounds down to an even 1332
      {3073, 3073, 2048, {1536, 1536}},    // two thirds would not fit: a factor of 2
      {4097, 3, 2048, {1364, 2}},          // a factor of 3; never below 2
      {4098, 1539, 2048, {1366, 512}},     // 513 rounds down to an even 512
      {1536, 1536, kLivePreviewSourceSide, {}},  // fits: the natural size
      {640, 480, 2048, {}},
      {3840, 3840, 0, {}},                  // no limit
      {0, 0, 2048, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decodedFrameSize(c.width, c.height, c.largestSide), c.size) << c.width << "x" << c.height << " " << c.largestSide;
}

// A smooth eye picture, features of about a sixteenth of its width.
PixelBuffer smoothEye(int side) {
  PixelBuffer eye(PixelFormat::BGRA8, side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double u = (x + 0.5) / side, v = (y + 0.5) / side;
      std::uint8_t* p = eye.row(y) + 4 * x;
      p[0] = static_cast<std::uint8_t>(std::lround(127.5 + 120 * std::sin(2 * M_PI * 16 * u)));
      p[1] = static_cast<std::uint8_t>(std::lround(127.5 + 120 * std::cos(2 * M_PI * 13 * v)));
      p[2] = static_cast<std::uint8_t>(std::lround(127.5 + 120 * std::sin(2 * M_PI * 9 * (u + v))));
      p[3] = 255;
    }
  return eye;
}

// Each 2 x 2 block averaged, as the decoder's scaler makes a half-size picture.
PixelBuffer halved(const PixelBuffer& full) {
  PixelBuffer half(PixelFormat::BGRA8, full.width() / 2, full.height() / 2);
  for (int y = 0; y < half.height(); ++y)
    for (int x = 0; x < 4 * half.width(); ++x) {
      const int c = x % 4, px = x / 4;
      const int sum = full.row(2 * y)[8 * px + c] + full.row(2 * y)[8 * px + 4 + c] + full.row(2 * y + 1)[8 * px + c] +
                      full.row(2 * y + 1)[8 * px + 4 + c];
      half.row(y)[x] = static_cast<std::uint8_t>((sum + 2) / 4);
    }
  return half;
}

// Mean and largest difference of the colour bytes.
std::pair<double, int> difference(const PixelBuffer& a, const PixelBuffer& b) {
  double sum = 0;
  int largest = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < 4 * a.width(); ++x) {
      if (x % 4 == 3) continue;
      const int d = std::abs(a.row(y)[x] - b.row(y)[x]);
      sum += d;
      largest = std::max(largest, d);
    }
  return {sum / (3.0 * a.width() * a.height()), largest};
}

TEST(LivePreviewFrame, AnEyeDecodedAtHalfSizeGivesTheSamePreview) {
  // The lens, its centre offset and a turn, as a preview of a stabilized clip shows them; the
  // half-size picture places the lens by its own size.
  StabSettings settings;
  settings.inputFovDeg = 200;
  settings.lensDistortionEnabled = true;
  settings.distortionK1 = 0.05;
  settings.distortionK2 = -0.01;
  FisheyeERPPixelRenderOptions options = livePreviewRenderOptions(settings);
  options.centerXOffsetNormalized = 0.01;
  options.centerYOffsetNormalized = -0.015;
  const StabilizationQuaternion turn = StabilizationQuaternion{0.98, 0.1, -0.15, 0.05}.normalized();
  const PixelBuffer full = smoothEye(2 * kLivePreviewSize);
  const PixelBuffer half = halved(full);

  std::vector<std::unique_ptr<LivePreviewEyeRenderer>> renderers;
  renderers.push_back(LivePreviewEyeRenderer::makeCPU());
  try {
    renderers.push_back(LivePreviewEyeRenderer::makeOpenCL());
  } catch (const std::exception&) {
    // Only the CPU renderer where no OpenCL device builds the kernel.
  }
  for (const auto& renderer : renderers) {
    SCOPED_TRACE(renderer->backend());
    PixelBuffer fromFull(PixelFormat::BGRA8, kLivePreviewSize, kLivePreviewSize);
    PixelBuffer fromHalf(PixelFormat::BGRA8, kLivePreviewSize, kLivePreviewSize);
    renderer->render(full, fromFull, options, turn);
    renderer->render(half, fromHalf, options, turn);
    const auto [mean, largest] = difference(fromFull, fromHalf);
    EXPECT_LT(mean, 0.5);
    EXPECT_LE(largest, 4);
    std::cout << renderer->backend() << ": mean difference " << mean << ", largest " << largest << "\n";
  }
}

TEST(LivePreviewFrame, TheProgramRendersWithOpenCLOnlyOnAGraphicsDevice) {
  // Where the OpenCL device is the processor, it also decodes the frames: the CPU renderer,
  // which costs it less, is the one made.
  std::string made;
  for (const auto& factory : LivePreviewEyeRenderer::defaultFactories()) {
    try {
      made = factory()->backend();
      break;
    } catch (const std::exception&) {
    }
  }
  const std::optional<OpenCLDevice> device = OpenCLDevice::preferred();
  EXPECT_EQ(made, device && device->isGPU ? "opencl" : "cpu") << (device ? device->name : "no OpenCL device");
}

TEST(AspectFitRect, CentresTheLargestFittingPicture) {
  struct Case {
    double cw, ch, bw, bh;
    AspectFitRect rect;
  };
  const Case cases[] = {
      {1024, 1024, 1600, 900, {350, 0, 900, 900}},  // bars left and right
      {1024, 1024, 900, 1600, {0, 350, 900, 900}},  // bars above and below
      {1024, 1024, 512, 512, {0, 0, 512, 512}},
      {1920, 1080, 960, 1080, {0, 270, 960, 540}},
      {1024, 1024, 0, 900, {}},
      {0, 1024, 1600, 900, {}},
      {1024, 1024, std::nan(""), 900, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(AspectFitRect::fit(c.cw, c.ch, c.bw, c.bh), c.rect) << c.bw << "x" << c.bh;
}

}  // namespace
}  // namespace qm
