/*
 * These tests check the CPU renderer that remaps a BGRA fisheye source into an equirectangular or
 * equidistant-fisheye rectangle of a destination buffer. The source pictures come from
 * testkit::coordinatePicture: the checks read a pixel's column from red, its row from green and a
 * fixed 200 from blue. So each output pixel tells which source position it sampled. The tests
 * cover refusal of bad buffers and rectangles, centre and edge sampling, rotation by a correction
 * quaternion, the reported invalid-pixel ratio, the 16-pixel minimum size, and agreement with
 * FisheyeERPRemapKernel's float reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "testkit/CoordinatePicture.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderer.hpp"
#include "ZIRUzadided/FisheyeERPRemapKernel.hpp"

namespace qm {
namespace {

using std::numbers::pi;
using PixelKind = FisheyeERPPixelRendererError::Kind;

// Only size, the two fields of view and the projection are set, so lens-centre offsets and
// distortion terms keep the defaults of FisheyeERPPixelRenderOptions.
FisheyeERPPixelRenderOptions pixelOptions(int width, int height, OutputProjectionKind kind, double inputFov = 180,
                                     double outputFov = 180) {
  FisheyeERPPixelRenderOptions o;
  o.outputWidth = width;
  o.outputHeight = height;
  o.inputFovDeg = inputFov;
  o.outputFovDeg = outputFov;
  o.projectionKind = kind;
  return o;
}

// BGRA8 has four bytes per pixel, so index 0 is blue, 1 green, 2 red and 3 alpha. Going through
// row(y) keeps any row padding out of the arithmetic.
const std::uint8_t* pixelAt(const PixelBuffer& b, int x, int y) { return b.row(y) + static_cast<std::size_t>(x) * 4; }

// Returns the kind of the FisheyeERPPixelRendererError thrown by f. If nothing is thrown, the test
// is marked failed and unsupportedPixelBuffer is returned so the caller's comparison still runs.
// Any other exception type passes through and fails the test.
template <typename F>
PixelKind pixelErrorKindOf(F&& f) {
  try {
    f();
  } catch (const FisheyeERPPixelRendererError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no FisheyeERPPixelRendererError";
  return PixelKind::unsupportedPixelBuffer;
}

TEST(FisheyeERPPixelRenderer, RefusesOtherFormatsAndRectanglesThatDoNotFit) {
  const FisheyeERPPixelRenderer renderer;
  const auto o = pixelOptions(16, 16, OutputProjectionKind::equirectangular);
  const PixelBuffer bgra(PixelFormat::BGRA8, 32, 32);
  const PixelBuffer half(PixelFormat::RGBAHalf, 32, 32);
  PixelBuffer out(PixelFormat::BGRA8, 32, 16);
  PixelBuffer halfOut(PixelFormat::RGBAHalf, 32, 16);
  PixelBuffer empty;
  EXPECT_EQ(pixelErrorKindOf([&] { renderer.renderBGRA(half, out, 0, 0, o, {}); }), PixelKind::unsupportedPixelBuffer);
  EXPECT_EQ(pixelErrorKindOf([&] { renderer.renderBGRA(bgra, halfOut, 0, 0, o, {}); }), PixelKind::unsupportedPixelBuffer);
  EXPECT_EQ(pixelErrorKindOf([&] { renderer.renderBGRA(bgra, empty, 0, 0, o, {}); }), PixelKind::unsupportedPixelBuffer);
  // The destination is 32x16 and the rectangle 16x16, so only x in 0..16 with y 0 fit. (17, 0)
  // overruns by one column, (0, 1) by one row, and INT_MAX would overflow if added to the width as
  // an int, yet must still be refused.
  for (auto [x, y] : {std::pair{17, 0}, std::pair{0, 1}, std::pair{-1, 0}, std::pair{0, -1},
                      std::pair{2147483647, 0}}) {
    EXPECT_EQ(pixelErrorKindOf([&] { renderer.renderBGRA(bgra, out, x, y, o, {}); }), PixelKind::destinationOutOfBounds) << x << y;
  }
  // A rendered pixel gets alpha 255, so zero alpha across the whole buffer shows that none of the
  // refused calls wrote anything.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(pixelAt(out, x, y)[3], 0) << "written although refused";
  EXPECT_STREQ(FisheyeERPPixelRendererError(PixelKind::unsupportedPixelBuffer).what(),
               "FisheyeERPPixelRenderer requires BGRA source and destination pixel buffers");
  EXPECT_STREQ(FisheyeERPPixelRendererError(PixelKind::destinationOutOfBounds).what(),
               "ERP destination rectangle is outside the output pixel buffer");
  // The same memory as source and destination is refused rather than raced on.
  EXPECT_THROW(renderer.renderBGRA(out, out, 0, 0, o, {}), std::invalid_argument);
  // The rectangle at the far edge fits.
  EXPECT_NO_THROW(renderer.renderBGRA(bgra, out, 16, 0, o, {}));
}

TEST(FisheyeERPPixelRenderer, CentrePixelSamplesTheLensCentreAndSourceEdgesAreInvalid) {
  const FisheyeERPPixelRenderer renderer;
  auto source = testkit::coordinatePicture(PixelFormat::BGRA8, 64, 64);
  // The source's alpha is cleared so that the opaque alpha checked below must come from the
  // renderer, not from the source.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) source.row(y)[x * 4 + 3] = 0;  // a transparent source
  struct Case {
    double offsetX;  // lens centre offset in source widths
    bool valid;
    int column;  // encoded column of the centre pixel
  } cases[] = {
      {-11.5 / 64, true, 20},   // centre at column 20
      {31.25 / 64, true, 63},   // at 62.75: blends 62 and 63
      {31.5 / 64, false, 0},    // at 63 = W - 1 exactly: invalid
      {-31.5 / 64, true, 0},    // at 0
      {-31.75 / 64, false, 0},  // at -0.25
  };
  // With 33 output columns and rows, pixel (16, 16) lies on yaw 0 and pitch 0 and so looks at the
  // lens centre. That centre sits at 31.5 plus the offset times 64; for example, the row offset
  // gives 31.5 - 1.5 = 30.
  for (const auto& c : cases) {
    auto o = pixelOptions(33, 33, OutputProjectionKind::equirectangular);
    o.centerXOffsetNormalized = c.offsetX;
    o.centerYOffsetNormalized = -1.5 / 64;  // centre row 30
    PixelBuffer out(PixelFormat::BGRA8, 33, 33);
    renderer.renderBGRA(source, out, 0, 0, o, StabilizationQuaternion::identity());
    const std::uint8_t* p = pixelAt(out, 16, 16);
    EXPECT_EQ(p[3], 255);
    if (c.valid) {
      EXPECT_EQ(p[2], c.column) << c.offsetX;
      EXPECT_EQ(p[1], 30) << c.offsetX;
      EXPECT_EQ(p[0], 200) << c.offsetX;
    } else {
      // An invalid sample is painted opaque black, so all three colour channels are zero.
      EXPECT_EQ(p[0] + p[1] + p[2], 0) << c.offsetX;
    }
  }
}

// With the same 180-degree lens on both sides the remap is the identity. Only pixels within radius
// 30 of the centre are compared, because samples near the disk rim may fall on the invalid last
// column or row.
TEST(FisheyeERPPixelRenderer, FisheyeDiskOfTheSameLensIsThePictureItselfAndACorrectionTurnsIt) {
  const FisheyeERPPixelRenderer renderer;
  const auto source = testkit::coordinatePicture(PixelFormat::BGRA8, 64, 64);
  const auto o = pixelOptions(64, 64, OutputProjectionKind::equidistantFisheye);
  PixelBuffer plain(PixelFormat::BGRA8, 64, 64), turned(PixelFormat::BGRA8, 64, 64);
  renderer.renderBGRA(source, plain, 0, 0, o, StabilizationQuaternion::identity());
  // A quarter turn about the lens axis: output (x, y) shows source (y, 63 - x).
  renderer.renderBGRA(source, turned, 0, 0, o, StabilizationQuaternion::fromRotationVector(0, 0, pi / 2));
  int checked = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      if (std::hypot(x - 31.5, y - 31.5) > 30) continue;
      ++checked;
      ASSERT_EQ(pixelAt(plain, x, y)[2], x);
      ASSERT_EQ(pixelAt(plain, x, y)[1], y);
      ASSERT_EQ(pixelAt(turned, x, y)[2], y) << x << "," << y;
      ASSERT_EQ(pixelAt(turned, x, y)[1], 63 - x) << x << "," << y;
    }
  }
  // The disk of radius 30 holds about pi * 900, roughly 2827 pixels, so this confirms the loop
  // really compared the interior.
  EXPECT_GT(checked, 2500);
}

TEST(FisheyeERPPixelRenderer, FisheyeDiskInvalidRatioCountsExactlyThePixelsOutsideTheDisk) {
  // Rows are spread over threads; the count must still be exact. A 200-degree lens covers the
  // 180-degree disk completely, so the invalid pixels are those whose centres are outside it.
  const FisheyeERPPixelRenderer renderer;
  const auto source = testkit::coordinatePicture(PixelFormat::BGRA8, 256, 256);
  // 301 gives many rows for threading and an odd centre. 8x8 is raised to the 16-pixel minimum.
  // 256x200 is not square, so the disk radius comes from the shorter side, 100.
  for (auto [w, h] : {std::pair{301, 301}, std::pair{8, 8}, std::pair{256, 200}}) {
    const int outW = std::max(16, w), outH = std::max(16, h);
    PixelBuffer out(PixelFormat::BGRA8, outW, outH);
    const auto report = renderer.renderBGRA(source, out, 0, 0,
                                            pixelOptions(w, h, OutputProjectionKind::equidistantFisheye, 200, 180), {});
    const double r = std::min(outW, outH) / 2.0;
    std::uint64_t outside = 0;
    for (int y = 0; y < outH; ++y)
      for (int x = 0; x < outW; ++x)
        if (std::hypot(x + 0.5 - outW / 2.0, y + 0.5 - outH / 2.0) > r) ++outside;
    EXPECT_DOUBLE_EQ(report.invalidPixelRatio, static_cast<double>(outside) / (outW * outH)) << w << "x" << h;
    // For a square, the corners outside the inscribed disk make up 1 - pi/4, about 0.215, of the
    // area.
    if (w == h && w > 16) {
      EXPECT_NEAR(report.invalidPixelRatio, 1 - pi / 4, 0.01);
    }
  }
}

// Width 8 and height -1 are both raised to 16. Placed at (2, 3), the rectangle covers columns
// 2..17 and rows 3..18 of the 20x20 buffer, and the ratio's denominator is 16 * 16 = 256.
TEST(FisheyeERPPixelRenderer, SmallOutputsRenderSixteenAndTheRatioUsesThatSize) {
  const FisheyeERPPixelRenderer renderer;
  const auto source = testkit::coordinatePicture(PixelFormat::BGRA8, 64, 64);
  PixelBuffer out(PixelFormat::BGRA8, 20, 20);
  // 360 degrees of output from a 180-degree lens: the outer columns look behind the lens.
  const auto report =
      renderer.renderBGRA(source, out, 2, 3, pixelOptions(8, -1, OutputProjectionKind::equirectangular, 180, 360), {});
  std::uint64_t black = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const std::uint8_t* p = pixelAt(out, x, y);
      const bool inside = x >= 2 && x < 18 && y >= 3 && y < 19;
      ASSERT_EQ(p[3], inside ? 255 : 0) << x << "," << y;
      if (inside && p[0] == 0) ++black;
    }
  EXPECT_EQ(report.invalidPixelRatio, static_cast<double>(black) / 256.0);
  // Yaws beyond 90 degrees either side fall behind the 180-degree lens, so a large share of the
  // 256 pixels is black but not all of them.
  EXPECT_GT(black, 100u);
  EXPECT_LT(black, 256u);
}

TEST(FisheyeERPPixelRenderer, AgreesWithTheFloatReferenceRemap) {
  // Both follow the same steps; the CPU renderer in double precision. They may differ by one
  // level where a sample falls on a rounding boundary, and on the validity of pixels that sit on
  // the edge of the field of view.
  const FisheyeERPPixelRenderer renderer;
  const auto source = testkit::coordinatePicture(PixelFormat::BGRA8, 200, 160);
  const auto q = StabilizationQuaternion::fromRotationVector(0.1, -0.25, 0.3);
  for (auto kind : {OutputProjectionKind::equirectangular, OutputProjectionKind::equidistantFisheye}) {
    auto o = pixelOptions(90, 70, kind, 195, 170);
    o.centerXOffsetNormalized = 0.01;
    o.centerYOffsetNormalized = -0.015;
    o.distortionK1 = -0.04;
    o.distortionK2 = 0.008;
    PixelBuffer cpu(PixelFormat::BGRA8, 90, 70), reference(PixelFormat::BGRA8, 90, 70);
    const auto report = renderer.renderBGRA(source, cpu, 0, 0, o, q);
    const auto invalid =
        FisheyeERPRemapKernel::renderEye(FisheyeERPRemapParameters::make(200, 160, 0, 0, o, q), source, reference);
    // The reference returns a count of invalid pixels. Dividing by 90 * 70 makes it a ratio, and
    // the tolerance allows up to three pixels whose validity differs.
    EXPECT_NEAR(report.invalidPixelRatio, static_cast<double>(invalid) / (90 * 70), 3.0 / (90 * 70));
    int differentValidity = 0;
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 90; ++x) {
        const std::uint8_t* a = pixelAt(cpu, x, y);
        const std::uint8_t* b = pixelAt(reference, x, y);
        // Valid samples carry blue 200 from the coordinate picture, so blue zero marks an invalid
        // pixel. Pixels whose validity differs are counted instead of being compared channel by
        // channel.
        if ((a[0] == 0) != (b[0] == 0)) {
          ++differentValidity;
          continue;
        }
        // The uint8_t values are promoted to int before subtracting, so negative differences reach
        // std::abs intact.
        for (int c = 0; c < 4; ++c) ASSERT_LE(std::abs(a[c] - b[c]), 1) << x << "," << y << " channel " << c;
      }
    EXPECT_LE(differentValidity, 3);
  }
}

}  // namespace
}  // namespace qm
