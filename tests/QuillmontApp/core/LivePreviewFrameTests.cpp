// What the live preview does with a frame before and after the renderer: the timeline record
// it looks up, the re-projection per output mode, and where the picture lands in a view.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuillmontApp/core/AspectFitRect.hpp"
#include "QuillmontApp/core/LivePreviewFrame.hpp"
#include "QuillmontApp/core/LivePreviewTimeline.hpp"
#include "QuillmontApp/core/PreviewProjection.hpp"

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
