#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "VADCore/RGBAImage.hpp"
#include "ZIRUzadided/FisheyeERPImageRenderer.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderer.hpp"
#include "testkit/CoordinatePicture.hpp"

namespace qm {
namespace {

TEST(FisheyeERPImageRenderer, MatchesTheCPURendererWithTheIdealLens) {
  const PixelBuffer source = testkit::coordinatePicture(PixelFormat::BGRA8, 200, 160);
  const RGBAImage sourceImage = RGBAImage::fromPixelBuffer(source);
  struct Case {
    int outW, outH;
    double inputFov, outputFov, offsetX, offsetY;
    StabilizationQuaternion correction;
  } cases[] = {
      {64, 64, 180, 180, 0, 0, StabilizationQuaternion::identity()},
      {80, 48, 200, 120, 0.03, -0.04, StabilizationQuaternion::fromRotationVector(0.1, -0.2, 0.15)},
      {33, 57, 150, 170, -0.05, 0.06, StabilizationQuaternion::fromRotationVector(-0.3, 0.05, 0)},
  };
  for (const Case& c : cases) {
    FisheyeERPPixelRenderOptions pixelOptions;
    pixelOptions.outputWidth = c.outW;
    pixelOptions.outputHeight = c.outH;
    pixelOptions.inputFovDeg = c.inputFov;
    pixelOptions.outputFovDeg = c.outputFov;
    pixelOptions.centerXOffsetNormalized = c.offsetX;
    pixelOptions.centerYOffsetNormalized = c.offsetY;
    PixelBuffer expected(PixelFormat::BGRA8, c.outW, c.outH);
    FisheyeERPPixelRenderer().renderBGRA(source, expected, 0, 0, pixelOptions, c.correction);

    const FisheyeERPImageRenderOptions options{c.outW, c.outH, c.inputFov, c.outputFov, c.offsetX, c.offsetY};
    const PixelBuffer got =
        FisheyeERPImageRenderer().render(sourceImage, options, c.correction).toPixelBuffer(PixelFormat::BGRA8);
    ASSERT_EQ(got.width(), c.outW);
    ASSERT_EQ(got.height(), c.outH);
    int compared = 0;
    for (int y = 0; y < c.outH; ++y)
      for (int x = 0; x < c.outW; ++x) {
        const std::uint8_t* e = expected.row(y) + x * 4;
        const std::uint8_t* g = got.row(y) + x * 4;
        if (e[0] == 200) {  // the CPU renderer found a sample here
          ++compared;
          for (int k = 0; k < 4; ++k) ASSERT_LE(std::abs(e[k] - g[k]), 1) << x << "," << y << " channel " << k;
        } else if (g[0] == 0 && g[3] == 255) {
          // Black here too: beyond the field of view or outside the source.
        } else {
          // This renderer's bound is the source's full extent (pixel edges, not the last
          // pixel centre), so it may still sample where the CPU renderer stops short.
          const testkit::EncodedPosition p = testkit::encodedPosition(got, x, y);
          EXPECT_TRUE(p.x < 1.5 || p.y < 1.5 || p.x > 197.5 || p.y > 157.5 || g[3] < 255) << x << "," << y;
        }
      }
    EXPECT_GT(compared, c.outW * c.outH / 4);
  }
}

TEST(FisheyeERPImageRenderer, BoundsUseTheSourceExtentWhereverItLies) {
  const PixelBuffer source = testkit::coordinatePicture(PixelFormat::BGRA8, 64, 48);
  const FisheyeERPImageRenderOptions options{32, 32, 190, 200, 0.02, 0.01};
  const auto correction = StabilizationQuaternion::fromRotationVector(0.05, 0.1, 0);
  const RGBAImage atOrigin = FisheyeERPImageRenderer().render(RGBAImage::fromPixelBuffer(source), options, correction);
  const RGBAImage elsewhere =
      FisheyeERPImageRenderer().render(RGBAImage::fromPixelBuffer(source, 1000, -700), options, correction);
  int covered = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      for (std::size_t k = 0; k < 4; ++k) ASSERT_NEAR(atOrigin.pixel(x, y)[k], elsewhere.pixel(x, y)[k], 1e-5);
      if (atOrigin.pixel(x, y)[2] > 0) ++covered;
    }
  EXPECT_GT(covered, 400);
}

TEST(FisheyeERPImageRenderer, OutputSizeFloorAndErrors) {
  const RGBAImage source = RGBAImage::fromPixelBuffer(testkit::coordinatePicture(PixelFormat::BGRA8, 20, 20));
  struct Case {
    int width, height, expectedWidth, expectedHeight;
  } cases[] = {{0, 24, 16, 24}, {-5, 0, 16, 16}, {17, 3, 17, 16}};
  for (const Case& c : cases) {
    const RGBAImage out = FisheyeERPImageRenderer().render(source, {c.width, c.height, 180, 180, 0, 0}, {});
    EXPECT_EQ(out.width(), c.expectedWidth);
    EXPECT_EQ(out.height(), c.expectedHeight);
    EXPECT_EQ(out.originX(), 0);
    EXPECT_EQ(out.originY(), 0);
  }
  // Beyond half the input field of view: opaque black, whatever the source holds there.
  const RGBAImage narrow = FisheyeERPImageRenderer().render(source, {16, 16, 60, 180, 0, 0}, {});
  EXPECT_EQ(narrow.pixel(0, 0), (RGBAImage::Pixel{0, 0, 0, 1}));
  EXPECT_NE(narrow.pixel(8, 8), (RGBAImage::Pixel{0, 0, 0, 1}));

  using Error = FisheyeERPImageRendererError;
  EXPECT_THROW(FisheyeERPImageRenderer().render(RGBAImage(), {16, 16, 180, 180, 0, 0}, {}), Error);
  EXPECT_THROW(FisheyeERPImageRenderer().render(source, {1 << 20, 16, 180, 180, 0, 0}, {}), Error);
  EXPECT_STREQ(Error(Error::Kind::renderFailed).what(), "Could not render fisheye ERP image");
  EXPECT_STREQ(Error(Error::Kind::kernelCreationFailed).what(), "Could not create fisheye ERP image kernel");
}

}  // namespace
}  // namespace qm
