#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "ZIRUzadided/FisheyeERPRemapParameters.hpp"

namespace qm {
namespace {

using P = FisheyeERPRemapParameters;
using std::numbers::pi;

FisheyeERPPixelRenderOptions baseOptions() {
  FisheyeERPPixelRenderOptions o;
  o.outputWidth = 200;
  o.outputHeight = 100;
  o.inputFovDeg = 190;
  o.outputFovDeg = 180;
  o.centerXOffsetNormalized = 0.01;
  o.centerYOffsetNormalized = -0.02;
  o.distortionK1 = 0.1;
  o.distortionK2 = -0.01;
  o.distortionK3 = 0.002;
  o.distortionK4 = -0.0003;
  o.projectionKind = OutputProjectionKind::equidistantFisheye;
  return o;
}

TEST(FisheyeERPRemapParameters, BlockIs160BytesOfFloats) {
  EXPECT_EQ(P::byteSize(), 160u);
  EXPECT_EQ(sizeof(P::values), 160u);
}

TEST(FisheyeERPRemapParameters, LensOutputAndCorrectionEntries) {
  const auto o = baseOptions();
  const StabilizationQuaternion q{2, 0, 0, 2};  // not normalized on purpose
  const P p = P::make(640, 480, 200, 7, o, q);
  EXPECT_EQ(p[P::sourceWidth], 640.f);
  EXPECT_EQ(p[P::sourceHeight], 480.f);
  EXPECT_EQ(p[P::outputWidth], 200.f);
  EXPECT_EQ(p[P::outputHeight], 100.f);
  EXPECT_EQ(p[P::destinationX], 200.f);
  EXPECT_EQ(p[P::destinationY], 7.f);
  EXPECT_EQ(p[P::inputHalfFovRad], static_cast<float>(190 * pi / 360));
  EXPECT_EQ(p[P::outputFovRad], static_cast<float>(pi));
  EXPECT_EQ(p[P::outputHalfFov], static_cast<float>(pi / 2));
  EXPECT_EQ(p[P::centerX], static_cast<float>(319.5 + 6.4));
  EXPECT_EQ(p[P::centerY], static_cast<float>(239.5 - 9.6));
  EXPECT_EQ(p[P::radius], 240.f);
  const float h = static_cast<float>(std::sqrt(0.5));
  EXPECT_FLOAT_EQ(p.values[P::qW], h);
  EXPECT_EQ(p.values[P::qW + 1], 0.f);
  EXPECT_EQ(p.values[P::qW + 2], 0.f);
  EXPECT_FLOAT_EQ(p.values[P::qW + 3], h);
  EXPECT_EQ(p[P::k1], 0.1f);
  EXPECT_EQ(p[P::k2], -0.01f);
  EXPECT_EQ(p[P::k3], 0.002f);
  EXPECT_EQ(p[P::k4], -0.0003f);
  const double half = 190 * pi / 360;
  EXPECT_EQ(p[P::invThetaDMax], static_cast<float>(1.0 / kbThetaD(half, 0.1, -0.01, 0.002, -0.0003)));
  EXPECT_EQ(p[P::fisheyeOutput], 1.f);
}

TEST(FisheyeERPRemapParameters, WithoutAlignmentOrRollingShutterTheBlockHoldsIdentities) {
  auto o = baseOptions();
  o.outputWidth = 8;  // raised to 16
  o.outputHeight = -3;
  o.projectionKind = OutputProjectionKind::equirectangular;
  const StabilizationQuaternion q = StabilizationQuaternion::fromRotationVector(0.1, -0.2, 0.3);
  const P p = P::make(100, 100, 0, 0, o, q);
  EXPECT_EQ(p[P::outputWidth], 16.f);
  EXPECT_EQ(p[P::outputHeight], 16.f);
  EXPECT_EQ(p[P::alignmentEnabled], 0.f);
  EXPECT_EQ(p[P::pivotX], 8.f);
  EXPECT_EQ(p[P::pivotY], 8.f);
  EXPECT_EQ(p[P::translateX], 0.f);
  EXPECT_EQ(p[P::translateY], 0.f);
  EXPECT_EQ(p[P::alignmentScale], 1.f);
  EXPECT_EQ(p[P::cosR], 1.f);
  EXPECT_EQ(p[P::sinR], 0.f);
  EXPECT_EQ(p[P::rollingShutterEnabled], 0.f);
  EXPECT_EQ(p[P::rollingShutterStrength], 0.f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.values[P::qTopW + i], p.values[P::qW + i]);
    EXPECT_EQ(p.values[P::qBottomW + i], p.values[P::qW + i]);
  }
  EXPECT_EQ(p[P::fisheyeOutput], 0.f);
}

TEST(FisheyeERPRemapParameters, AlignmentEntries) {
  const auto o = baseOptions();
  ManualEyeAlignment a;
  a.translateXNormalized = 0.1;
  a.translateYNormalized = -0.05;
  a.rollDeg = 30;
  a.pitchDeg = 12;  // never enters the block
  a.yawDeg = -7;
  a.scale = 2;
  a.fovScale = 0.75;
  a.centerXOffsetNormalized = 0.25;
  a.centerYOffsetNormalized = -0.1;
  const P p = P::make(64, 64, 0, 0, o, StabilizationQuaternion::identity(), a);
  EXPECT_EQ(p[P::alignmentEnabled], 1.f);
  EXPECT_EQ(p[P::pivotX], 150.f);
  EXPECT_EQ(p[P::pivotY], 40.f);
  EXPECT_EQ(p[P::translateX], 20.f);
  EXPECT_EQ(p[P::translateY], -5.f);
  EXPECT_EQ(p[P::alignmentScale], 1.5f);
  EXPECT_FLOAT_EQ(p[P::cosR], static_cast<float>(std::sqrt(3.0) / 2));
  EXPECT_FLOAT_EQ(p[P::sinR], 0.5f);

  for (double scale : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    a.scale = scale;
    EXPECT_EQ(P::make(64, 64, 0, 0, o, StabilizationQuaternion::identity(), a)[P::alignmentScale], 0.000001f);
  }
}

TEST(FisheyeERPRemapParameters, RollingShutterEntriesKeepTheBottomInTheTopsHemisphere) {
  const auto o = baseOptions();
  const StabilizationQuaternion top{0, 0, 0, 3};  // stored normalized: (0, 0, 0, 1)
  const StabilizationQuaternion bottom{-0.1, 0, 0, -1};
  const FisheyeERPRollingShutterCorrection rs(top, bottom, 0.4);
  const P p = P::make(64, 64, 0, 0, o, StabilizationQuaternion::identity(), std::nullopt, rs);
  EXPECT_EQ(p[P::rollingShutterEnabled], 1.f);
  EXPECT_FLOAT_EQ(p[P::rollingShutterStrength], 0.4f);
  EXPECT_EQ(p.values[P::qTopW + 3], 1.f);
  const double n = std::sqrt(1.01);
  EXPECT_FLOAT_EQ(p.values[P::qBottomW], static_cast<float>(0.1 / n));
  EXPECT_FLOAT_EQ(p.values[P::qBottomW + 3], static_cast<float>(1 / n));
}

TEST(FisheyeERPRollingShutterCorrection, NormalizesAndClamps) {
  struct Case {
    double given, stored;
  } cases[] = {{0.5, 0.5},
               {-1, 0},
               {3, 1},
               {std::numeric_limits<double>::quiet_NaN(), 1},
               {std::numeric_limits<double>::infinity(), 1},
               {-std::numeric_limits<double>::infinity(), 1}};
  for (const auto& c : cases) {
    const FisheyeERPRollingShutterCorrection rs({0, 0, 0, 0}, {2, 0, 0, 0}, c.given);
    EXPECT_EQ(rs.strength(), c.stored) << c.given;
    EXPECT_EQ(rs.topCorrection(), StabilizationQuaternion::identity());
    EXPECT_EQ(rs.bottomCorrection(), StabilizationQuaternion::identity());
  }
}

TEST(FisheyeERPRemapParameters, ThetaDMaxGuardsDegenerateLenses) {
  auto o = baseOptions();
  o.distortionK1 = o.distortionK2 = o.distortionK3 = o.distortionK4 = 0;
  o.inputFovDeg = 180;
  EXPECT_DOUBLE_EQ(fisheyeThetaDMax(o), pi / 2);
  o.inputFovDeg = 0;
  EXPECT_EQ(fisheyeThetaDMax(o), 0.000000001);
  EXPECT_EQ(P::make(64, 64, 0, 0, o, {})[P::invThetaDMax], 1e9f);
  o.inputFovDeg = 180;
  o.distortionK1 = -1;  // folds back: θd(π/2) < 0
  EXPECT_DOUBLE_EQ(fisheyeThetaDMax(o), pi / 2);
}

}  // namespace
}  // namespace qm
