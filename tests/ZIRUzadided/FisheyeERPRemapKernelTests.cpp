#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include <numbers>

#include "testkit/CoordinatePicture.hpp"
#include "ZIRUzadided/FisheyeERPRemapKernel.hpp"

namespace qm {
namespace {

using K = FisheyeERPRemapKernel;
using P = FisheyeERPRemapParameters;
using std::numbers::pi;

FisheyeERPPixelRenderOptions fisheyeOptions(int size, double inputFov, double outputFov) {
  FisheyeERPPixelRenderOptions o;
  o.outputWidth = size;
  o.outputHeight = size;
  o.inputFovDeg = inputFov;
  o.outputFovDeg = outputFov;
  o.projectionKind = OutputProjectionKind::equidistantFisheye;
  return o;
}

StabilizationQuaternion aboutZ(double degrees) {
  return StabilizationQuaternion::fromRotationVector(0, 0, degrees * pi / 180);
}

TEST(FisheyeERPRemapKernel, InlineFunctions) {
  // A quarter turn about +z takes +x to +y.
  const float h = static_cast<float>(std::sqrt(0.5));
  const K::Float3 r = K::rotateVector({1, 0, 0}, {h, 0, 0, h});
  EXPECT_NEAR(r.x, 0, 1e-6);
  EXPECT_NEAR(r.y, 1, 1e-6);
  EXPECT_NEAR(r.z, 0, 1e-6);
  // The mix takes the short arc: -b is the same rotation as b.
  const K::Quat a{1, 0, 0, 0}, b{0.5f, 0, 0, static_cast<float>(std::sqrt(0.75))};
  const K::Quat m1 = K::normalizedMix(a, b, 0.5f);
  const K::Quat m2 = K::normalizedMix(a, {-b.w, -b.x, -b.y, -b.z}, 0.5f);
  const float n = std::hypot(0.75f, b.z / 2);
  EXPECT_FLOAT_EQ(m1.w, 0.75f / n);
  EXPECT_FLOAT_EQ(m1.z, b.z / 2 / n);
  EXPECT_FLOAT_EQ(m2.w, m1.w);
  EXPECT_FLOAT_EQ(m2.z, m1.z);
  EXPECT_FLOAT_EQ(K::normalizedMix(a, b, 7.0f).z, b.z);   // t clamped to 1
  EXPECT_FLOAT_EQ(K::normalizedMix(a, b, -7.0f).w, 1.0f);  // t clamped to 0
  EXPECT_FLOAT_EQ(K::kbThetaD(0.5f, 0.1f, 0.2f, 0.3f, 0.4f),
                  0.5f * (1 + 0.1f * 0.25f + 0.2f * 0.0625f + 0.3f * 0.015625f + 0.4f * 0.00390625f));
}

TEST(FisheyeERPRemapKernel, PolynomialSinCosAndAngleFromAxisAreWithinFloatRounding) {
  // Across the angles the renderers meet (a few turns either way) and across every direction.
  for (double x = -20.0; x <= 20.0; x += 0.000731) {
    const auto [s, c] = K::sinCos(static_cast<float>(x));
    const double xf = static_cast<float>(x);
    ASSERT_NEAR(s, std::sin(xf), 2.5e-7) << x;
    ASSERT_NEAR(c, std::cos(xf), 2.5e-7) << x;
  }
  for (double a = 0.0; a <= pi; a += 0.0001) {
    const float t = static_cast<float>(std::sin(a)), z = static_cast<float>(std::cos(a));
    ASSERT_NEAR(K::angleFromAxis(t, z), std::atan2(static_cast<double>(t), static_cast<double>(z)), 4e-7) << a;
    // Lengths other than one give the same angle.
    ASSERT_NEAR(K::angleFromAxis(3 * t, 3 * z), K::angleFromAxis(t, z), 4e-7) << a;
  }
  EXPECT_EQ(K::angleFromAxis(0.0f, 0.0f), 0.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(K::angleFromAxis(nan, 1.0f)));
  EXPECT_TRUE(std::isnan(K::angleFromAxis(0.5f, nan)));
  for (float bad : {nan, 8192.0f, -1e30f, std::numeric_limits<float>::infinity()}) {
    const auto [s, c] = K::sinCos(bad);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c)) << bad;
  }
}

TEST(FisheyeERPRemapKernel, EquirectangularTablesHoldTheDirectionsOfEveryColumnAndRow) {
  FisheyeERPPixelRenderOptions o;
  o.outputWidth = 37;
  o.outputHeight = 21;
  o.outputFovDeg = 200;
  const P p = P::make(64, 64, 0, 0, o, StabilizationQuaternion::identity());
  std::vector<float> columns, rows;
  K::equirectangularTables(p, columns, rows);
  ASSERT_EQ(columns.size(), 2u * 37);
  ASSERT_EQ(rows.size(), 2u * 21);
  const double fov = 200 * pi / 180;
  for (int x = 0; x < 37; ++x) {
    const double yaw = ((x + 0.5) / 37 - 0.5) * fov;
    EXPECT_NEAR(columns[2 * x], std::sin(yaw), 1e-6) << x;
    EXPECT_NEAR(columns[2 * x + 1], std::cos(yaw), 1e-6) << x;
  }
  for (int y = 0; y < 21; ++y) {
    const double pitch = (0.5 - (y + 0.5) / 21) * fov;
    EXPECT_NEAR(rows[2 * y], std::sin(pitch), 1e-6) << y;
    EXPECT_NEAR(rows[2 * y + 1], std::cos(pitch), 1e-6) << y;
  }
}

TEST(FisheyeERPRemapKernel, FisheyeToFisheyeOfTheSameLensSamplesEachPixelAtItself) {
  const auto o = fisheyeOptions(64, 180, 180);
  const P p = P::make(64, 64, 0, 0, o, StabilizationQuaternion::identity());
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const auto sp = K::sourcePosition(p, x, y);
      const double r = std::hypot(x - 31.5, y - 31.5);
      if (r < 30) {
        ASSERT_TRUE(sp.valid) << x << "," << y;
        EXPECT_NEAR(sp.x, x, 2e-4) << x << "," << y;
        EXPECT_NEAR(sp.y, y, 2e-4) << x << "," << y;
      }
    }
  }
}

TEST(FisheyeERPRemapKernel, EquirectangularCentreLooksAtTheLensCentreAndTheLensPolynomialSetsTheRadius) {
  // An odd output width puts a pixel centre on yaw 0; row 16 of 33 is pitch 0.
  FisheyeERPPixelRenderOptions o;
  o.outputWidth = 33;
  o.outputHeight = 33;
  o.inputFovDeg = 180;
  o.outputFovDeg = 180;
  o.centerXOffsetNormalized = 0.05;
  o.centerYOffsetNormalized = -0.1;
  const P ideal = P::make(100, 80, 0, 0, o, StabilizationQuaternion::identity());
  const auto centre = K::sourcePosition(ideal, 16, 16);
  ASSERT_TRUE(centre.valid);
  EXPECT_NEAR(centre.x, 49.5 + 5, 1e-4);
  EXPECT_NEAR(centre.y, 39.5 - 8, 1e-4);

  // Along the equator, column c looks at yaw θ and lands R·θd(θ)/θd(π/2) right of the centre.
  o.centerXOffsetNormalized = o.centerYOffsetNormalized = 0;
  o.distortionK1 = -0.05;
  o.distortionK2 = 0.01;
  o.distortionK3 = -0.002;
  o.distortionK4 = 0.0004;
  const P lens = P::make(100, 80, 0, 0, o, StabilizationQuaternion::identity());
  const double thetaDMax = kbThetaD(pi / 2, -0.05, 0.01, -0.002, 0.0004);
  for (int c : {17, 20, 25, 30}) {
    const double theta = ((c + 0.5) / 33 - 0.5) * pi;
    const double expected = 49.5 + 40 * kbThetaD(theta, -0.05, 0.01, -0.002, 0.0004) / thetaDMax;
    const auto sp = K::sourcePosition(lens, c, 16);
    ASSERT_TRUE(sp.valid) << c;
    EXPECT_NEAR(sp.x, expected, 2e-3) << c;
    EXPECT_NEAR(sp.y, 39.5, 2e-3) << c;
    // The left half mirrors the right.
    EXPECT_NEAR(K::sourcePosition(lens, 32 - c, 16).x, 99 - expected, 2e-3) << c;
  }
}

TEST(FisheyeERPRemapKernel, ACorrectionAboutTheAxisTurnsThePictureByItsAngle) {
  const auto o = fisheyeOptions(64, 180, 180);
  for (double degrees : {30.0, -75.0, 90.0}) {
    const P p = P::make(64, 64, 0, 0, o, aboutZ(degrees));
    const double a = degrees * pi / 180;
    for (int y = 4; y < 60; y += 5) {
      for (int x = 4; x < 60; x += 5) {
        const double ox = x - 31.5, oy = y - 31.5;
        if (std::hypot(ox, oy) > 28) continue;
        // +z rotation is counter-clockwise with y up, so on the y-down screen the sample point
        // turns counter-clockwise as well: (ox, oy) -> (ox cos a + oy sin a, -ox sin a + oy cos a).
        const auto sp = K::sourcePosition(p, x, y);
        ASSERT_TRUE(sp.valid);
        EXPECT_NEAR(sp.x, 31.5 + ox * std::cos(a) + oy * std::sin(a), 2e-3) << degrees << " " << x << "," << y;
        EXPECT_NEAR(sp.y, 31.5 - ox * std::sin(a) + oy * std::cos(a), 2e-3) << degrees << " " << x << "," << y;
      }
    }
  }
}

TEST(FisheyeERPRemapKernel, FisheyeDiskOutputPaintsAndCountsEverythingOutsideTheDisk) {
  // The source lens (200 degrees) covers the whole 180-degree output disk, so exactly the pixels
  // whose centres lie outside the disk are invalid: about 1 - pi/4 of a square eye.
  for (int size : {64, 65}) {
    const auto source = testkit::coordinatePicture(PixelFormat::BGRA8, 96, 96);
    PixelBuffer destination(PixelFormat::BGRA8, size, size);
    const P p = P::make(96, 96, 0, 0, fisheyeOptions(size, 200, 180), StabilizationQuaternion::identity());
    std::uint64_t outside = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        if (std::hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0) > size / 2.0) ++outside;
    EXPECT_EQ(K::renderEye(p, source, destination), outside) << size;
    EXPECT_NEAR(static_cast<double>(outside) / (size * size), 1 - pi / 4, 0.02);
    const std::uint8_t* corner = destination.row(0);
    EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);
    EXPECT_EQ(corner[3], 255);
  }
  // Even a lens of 360 degrees has no picture for the corners.
  const auto source = testkit::coordinatePicture(PixelFormat::BGRA8, 64, 64);
  PixelBuffer destination(PixelFormat::BGRA8, 64, 64);
  const P wide = P::make(64, 64, 0, 0, fisheyeOptions(64, 360, 180), StabilizationQuaternion::identity());
  EXPECT_FALSE(K::sourcePosition(wide, 0, 0).valid);
  // The middle pixel of an odd-sized disk looks straight ahead.
  const P odd = P::make(64, 64, 0, 0, fisheyeOptions(33, 180, 180), StabilizationQuaternion::identity());
  const auto mid = K::sourcePosition(odd, 16, 16);
  ASSERT_TRUE(mid.valid);
  EXPECT_FLOAT_EQ(mid.x, 31.5f);
  EXPECT_FLOAT_EQ(mid.y, 31.5f);
}

TEST(FisheyeERPRemapKernel, RenderedPixelsCarryTheSampledPosition) {
  for (PixelFormat format : {PixelFormat::BGRA8, PixelFormat::RGBAHalf}) {
    const auto source = testkit::coordinatePicture(format, 64, 64);
    PixelBuffer destination(format, 40, 20);
    const P p = P::make(64, 64, 20, 2, fisheyeOptions(16, 180, 160), aboutZ(20));
    const std::uint64_t invalid = K::renderEye(p, source, destination);
    EXPECT_GT(invalid, 0u);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const auto sp = K::sourcePosition(p, x, y);
        const auto got = testkit::encodedPosition(destination, 20 + x, 2 + y);
        float rgba[4];
        destination.readRGBA(20 + x, 2 + y, rgba);
        EXPECT_EQ(rgba[3], 1.0f);
        if (!sp.valid) {
          EXPECT_EQ(got.x + got.y, 0);
          continue;
        }
        const double tolerance = format == PixelFormat::BGRA8 ? 0.5 : 0.02;
        EXPECT_NEAR(got.x, sp.x, tolerance);
        EXPECT_NEAR(got.y, sp.y, tolerance);
      }
    }
    // Nothing outside the eye's rectangle was touched.
    float rgba[4];
    destination.readRGBA(19, 5, rgba);
    EXPECT_EQ(rgba[3], 0.0f);
  }
}

TEST(FisheyeERPRemapKernel, IdentityAlignmentLeavesThePictureUnchanged) {
  const auto source = testkit::coordinatePicture(PixelFormat::BGRA8, 64, 48);
  for (OutputProjectionKind kind : {OutputProjectionKind::equirectangular, OutputProjectionKind::equidistantFisheye}) {
    auto o = fisheyeOptions(0, 190, 180);
    o.outputWidth = 24;
    o.outputHeight = 20;
    o.projectionKind = kind;
    const auto q = StabilizationQuaternion::fromRotationVector(0.05, -0.1, 0.2);
    PixelBuffer plain(PixelFormat::BGRA8, 24, 20), aligned(PixelFormat::BGRA8, 24, 20);
    K::renderEye(P::make(64, 48, 0, 0, o, q), source, plain);
    K::renderEye(P::make(64, 48, 0, 0, o, q, ManualEyeAlignment{}), source, aligned);
    for (int y = 0; y < 20; ++y)
      ASSERT_EQ(std::memcmp(plain.row(y), aligned.row(y), 24 * 4), 0) << "row " << y;
  }
}

TEST(FisheyeERPRemapKernel, AlignmentRollOf90TurnsTheOutputClockwiseAboutThePivot) {
  // In y-down output pixels the aligned picture at pivot + Rot(90)(p - pivot) shows what the
  // unaligned one shows at p: with the pivot at (8, 8) the aligned pixel (x, y) is the
  // unaligned pixel (y, 16 - x).
  auto o = fisheyeOptions(16, 180, 180);
  o.projectionKind = OutputProjectionKind::equirectangular;
  ManualEyeAlignment roll;
  roll.rollDeg = 90;
  const P plain = P::make(64, 64, 0, 0, o, StabilizationQuaternion::identity());
  const P aligned = P::make(64, 64, 0, 0, o, StabilizationQuaternion::identity(), roll);
  for (int y = 0; y < 16; ++y) {
    for (int x = 1; x < 16; ++x) {
      const auto a = K::sourcePosition(aligned, x, y);
      const auto b = K::sourcePosition(plain, y, 16 - x);
      ASSERT_EQ(a.valid, b.valid);
      EXPECT_FLOAT_EQ(a.x, b.x) << x << "," << y;
      EXPECT_FLOAT_EQ(a.y, b.y) << x << "," << y;
    }
    // Column 0 would need row 16: the position is held at the last row.
    const auto edge = K::sourcePosition(aligned, 0, y);
    const auto held = K::sourcePosition(plain, y, 15);
    EXPECT_FLOAT_EQ(edge.x, held.x);
    EXPECT_FLOAT_EQ(edge.y, held.y);
  }
  // A shift of a quarter width moves the content right by 4 pixels.
  ManualEyeAlignment shift;
  shift.translateXNormalized = 0.25;
  const P shifted = P::make(64, 64, 0, 0, o, StabilizationQuaternion::identity(), shift);
  EXPECT_FLOAT_EQ(K::sourcePosition(shifted, 10, 3).x, K::sourcePosition(plain, 6, 3).x);
  // A non-positive scale collapses everything onto the edge instead of failing.
  ManualEyeAlignment collapsed;
  collapsed.scale = 0;
  const P flat = P::make(64, 64, 0, 0, o, StabilizationQuaternion::identity(), collapsed);
  EXPECT_FLOAT_EQ(K::sourcePosition(flat, 3, 3).x, K::sourcePosition(plain, 0, 0).x);
  EXPECT_FLOAT_EQ(K::sourcePosition(flat, 12, 12).x, K::sourcePosition(plain, 15, 15).x);
}

TEST(FisheyeERPRemapKernel, RollingShutterBlendsTowardsTheRowCorrection) {
  auto o = fisheyeOptions(33, 180, 180);
  o.projectionKind = OutputProjectionKind::equirectangular;
  const auto q = aboutZ(10);
  const auto top = aboutZ(-20);
  const auto bottom = aboutZ(40);
  const P plain = P::make(64, 64, 0, 0, o, q);

  // Strength 0 is the frame's correction alone.
  const P none = P::make(64, 64, 0, 0, o, q, std::nullopt, FisheyeERPRollingShutterCorrection(top, bottom, 0));
  for (int y : {0, 16, 32})
    for (int x : {5, 16, 27}) {
      EXPECT_FLOAT_EQ(K::sourcePosition(none, x, y).x, K::sourcePosition(plain, x, y).x);
      EXPECT_FLOAT_EQ(K::sourcePosition(none, x, y).y, K::sourcePosition(plain, x, y).y);
    }

  // Strength 1 on the centre pixel: q sends it to the lens centre, source row 31.5 of 63, so
  // its row correction is the nlerp of top and bottom at 0.5.
  const P full = P::make(64, 64, 0, 0, o, q, std::nullopt, FisheyeERPRollingShutterCorrection(top, bottom, 1));
  const P mid = P::make(64, 64, 0, 0, o, top.slerp(bottom, 0.5));  // equal to the nlerp at 0.5
  EXPECT_NEAR(K::sourcePosition(full, 16, 16).x, K::sourcePosition(mid, 16, 16).x, 1e-3);
  // A pixel that q sends to a high source row takes a correction near the top one, and one sent
  // low a correction near the bottom one.
  const P topOnly = P::make(64, 64, 0, 0, o, top);
  const P bottomOnly = P::make(64, 64, 0, 0, o, bottom);
  const auto high = K::sourcePosition(full, 16, 2);
  const auto low = K::sourcePosition(full, 16, 30);
  auto distance = [](K::SourcePosition a, K::SourcePosition b) { return std::hypot(a.x - b.x, a.y - b.y); };
  EXPECT_LT(distance(high, K::sourcePosition(topOnly, 16, 2)), distance(high, K::sourcePosition(bottomOnly, 16, 2)));
  EXPECT_LT(distance(low, K::sourcePosition(bottomOnly, 16, 30)), distance(low, K::sourcePosition(topOnly, 16, 30)));
}

TEST(FisheyeERPRemapKernel, SourceEdgesAndDegenerateLenses) {
  // Positions on the last column or row are invalid: they would need a pixel beyond the edge.
  auto o = fisheyeOptions(64, 180, 180);
  const P p = P::make(64, 64, 0, 0, o, StabilizationQuaternion::identity());
  EXPECT_FALSE(K::sourcePosition(p, 63, 31).valid);
  EXPECT_FALSE(K::sourcePosition(p, 31, 63).valid);
  // A zero field of view sees only the exact axis.
  o = fisheyeOptions(33, 0, 180);
  const P blind = P::make(64, 64, 0, 0, o, StabilizationQuaternion::identity());
  EXPECT_TRUE(K::sourcePosition(blind, 16, 16).valid);
  EXPECT_FALSE(K::sourcePosition(blind, 16, 15).valid);
  // A NaN lens centre gives invalid pixels, never a read outside the picture.
  o = fisheyeOptions(16, 180, 180);
  o.centerXOffsetNormalized = std::numeric_limits<double>::quiet_NaN();
  const auto source = testkit::coordinatePicture(PixelFormat::BGRA8, 32, 32);
  PixelBuffer destination(PixelFormat::BGRA8, 16, 16);
  EXPECT_EQ(K::renderEye(P::make(32, 32, 0, 0, o, StabilizationQuaternion::identity()), source, destination), 256u);
  // A rectangle that does not fit is refused.
  PixelBuffer small(PixelFormat::BGRA8, 15, 16);
  EXPECT_THROW(K::renderEye(P::make(32, 32, 0, 0, fisheyeOptions(16, 180, 180), {}), source, small),
               std::invalid_argument);
}

}  // namespace
}  // namespace qm
