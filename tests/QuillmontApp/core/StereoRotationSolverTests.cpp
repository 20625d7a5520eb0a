#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "QuillmontApp/core/StereoRotationSolver.hpp"
#include "VADCore/ImageFile.hpp"
#include "ZIRUzadided/FisheyeERPFrameRenderer.hpp"
#include "testkit/SyntheticScene.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using Solver = StereoRotationSolver;
using testkit::SceneRotation;
using std::numbers::pi;

// Ry(yaw)·Rx(pitch)·Rz(roll), degrees.
SceneRotation yawPitchRoll(double yaw, double pitch, double roll) {
  return SceneRotation::axisAngleDeg(0, 1, 0, yaw) * SceneRotation::axisAngleDeg(1, 0, 0, pitch) *
         SceneRotation::axisAngleDeg(0, 0, 1, roll);
}

// Unit rays spread over the front of a 190-degree lens.
std::vector<std::array<double, 3>> lensRays(int count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> angle(0, 95 * pi / 180), around(-pi, pi);
  std::vector<std::array<double, 3>> rays;
  for (int i = 0; i < count; ++i) {
    const double t = angle(random), p = around(random);
    rays.push_back({std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)});
  }
  return rays;
}

// Pairs whose right ray is the left ray seen by a camera turned by `rightOrientation`.
std::vector<Solver::RayCorrespondence> exactPairs(const SceneRotation& rightOrientation, int count) {
  std::vector<Solver::RayCorrespondence> pairs;
  for (const auto& left : lensRays(count, 7)) pairs.push_back({left, rightOrientation.inverse().rotate(left)});
  return pairs;
}

void expectSameRotation(const std::array<double, 4>& xyzw, const SceneRotation& expected, double tolerance) {
  SceneRotation e = expected.normalized();
  if (e.w < 0) e = {-e.w, -e.x, -e.y, -e.z};
  EXPECT_NEAR(xyzw[0], e.x, tolerance);
  EXPECT_NEAR(xyzw[1], e.y, tolerance);
  EXPECT_NEAR(xyzw[2], e.z, tolerance);
  EXPECT_NEAR(xyzw[3], e.w, tolerance);
  EXPECT_GE(xyzw[3], 0);
}

struct Turn {
  double yaw, pitch, roll;
};
const Turn turns[] = {{0, 0, 0}, {1.5, -0.8, 2}, {-0.3, 0.2, -0.1}, {120, -30, 60}, {-170, 45, -100}, {30, 80, -20}};

TEST(StereoRotationSolver, ExactCorrespondencesGiveTheRotationAndItsAngles) {
  for (const auto& t : turns) {
    SCOPED_TRACE(::testing::Message() << t.yaw << " " << t.pitch << " " << t.roll);
    const auto m = yawPitchRoll(t.yaw, t.pitch, t.roll);
    const auto pairs = exactPairs(m, 40);
    const auto q = Solver::solveRotation(pairs);
    ASSERT_TRUE(q);
    expectSameRotation(*q, m, 1e-9);
    const auto angles = Solver::eulerYXZ(*q);
    EXPECT_NEAR(angles[0], t.yaw, 1e-9);
    EXPECT_NEAR(angles[1], t.pitch, 1e-9);
    EXPECT_NEAR(angles[2], t.roll, 1e-9);
    for (const auto& pair : pairs) ASSERT_LT(Solver::residualDeg(pair, *q), 1e-5);
  }
}

TEST(StereoRotationSolver, RansacKeepsTheExactPairsAndDropsTheRest) {
  const auto m = yawPitchRoll(1.5, -0.8, 2);
  auto pairs = exactPairs(m, 400);
  // Every fourth pair moves with another turn (a smaller consensus that must lose).
  const auto other = yawPitchRoll(-20, 35, 10);
  for (std::size_t i = 0; i < pairs.size(); i += 4) pairs[i].right = other.inverse().rotate(pairs[i].left);
  Solver::RandomSource random(42);
  const auto result = Solver::fit(pairs, random);
  ASSERT_TRUE(result);
  expectSameRotation(result->quatXYZW, m, 1e-9);
  EXPECT_NEAR(result->yawDeg, 1.5, 1e-9);
  EXPECT_NEAR(result->pitchDeg, -0.8, 1e-9);
  EXPECT_NEAR(result->rollDeg, 2, 1e-9);
  EXPECT_EQ(result->inlierCount, 300);
  EXPECT_EQ(result->totalCount, 400);
  EXPECT_LT(result->rmsResidualDeg, 1e-5);

  // The same seed gives the same result.
  Solver::RandomSource again(42);
  EXPECT_EQ(Solver::fit(pairs, again)->quatXYZW, result->quatXYZW);

  // Too few pairs, too few in agreement, and fits that cannot be formed give nothing.
  Solver::RandomSource r(1);
  EXPECT_FALSE(Solver::fit(exactPairs(m, 49), r));
  EXPECT_TRUE(Solver::fit(exactPairs(m, 50), r));
  std::vector<Solver::RayCorrespondence> scattered;
  const auto a = lensRays(200, 3), b = lensRays(200, 4);
  for (int i = 0; i < 200; ++i) scattered.push_back({a[std::size_t(i)], b[std::size_t(i)]});
  EXPECT_FALSE(Solver::fit(scattered, r));
  EXPECT_FALSE(Solver::solveRotation(std::vector<Solver::RayCorrespondence>(exactPairs(m, 2))));
  auto broken = exactPairs(m, 10);
  broken[3].right[1] = std::nan("");
  EXPECT_FALSE(Solver::solveRotation(broken));
}

TEST(StereoRotationSolver, LensInversion) {
  const Solver::LensModel ideal{190, 0, 0, 0, 0};
  const Solver::LensModel curved{190, -0.03, 0.004, -0.0005, 0.00002};
  const double half = 95 * pi / 180;
  struct Case {
    double r;
    double idealTheta;
  } cases[] = {{0, 0}, {0.25, 0.25 * half}, {0.5, 0.5 * half}, {1, half}, {1.5, half}, {-0.2, 0}};
  const auto thetaD = [&](double t) {
    return t * (1 + curved.k1 * t * t + curved.k2 * std::pow(t, 4) + curved.k3 * std::pow(t, 6) +
                curved.k4 * std::pow(t, 8));
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(Solver::kbThetaFromNormalizedRadius(c.r, ideal), c.idealTheta, 1e-11) << c.r;
    const double theta = Solver::kbThetaFromNormalizedRadius(c.r, curved);
    EXPECT_NEAR(thetaD(theta), std::clamp(c.r, 0.0, 1.0) * thetaD(half), 1e-11) << c.r;
  }
}

TEST(StereoRotationSolver, CorrespondencesKeepInsideTheImageCircle) {
  const Solver::LensModel lens{180, 0, 0, 0, 0};
  FlowField zero{64, 64, std::vector<float>(64 * 64 * 2, 0.0f)};
  const auto still = Solver::correspondences(zero, 64, 64, lens);
  ASSERT_GT(still.size(), 500u);
  for (const auto& pair : still) {
    ASSERT_EQ(pair.left, pair.right);
    // A left point lies within 0.92 of the image circle: at most 0.92 · 90 degrees off the axis.
    ASSERT_LE(std::acos(pair.left[2]), 0.92 * pi / 2 + 1e-9);
  }
  // Flow that pushes every right point out of the circle leaves nothing.
  FlowField away{64, 64, std::vector<float>(64 * 64 * 2, 70.0f)};
  EXPECT_TRUE(Solver::correspondences(away, 64, 64, lens).empty());
  // A flow field of half the picture's size is scaled up.
  FlowField half{32, 32, std::vector<float>(32 * 32 * 2, 0.0f)};
  for (std::size_t i = 0; i < half.vectors.size(); i += 2) half.vectors[i] = 1.0f;  // one flow pixel right
  const auto scaled = Solver::correspondences(half, 64, 64, lens);
  ASSERT_FALSE(scaled.empty());
  // Two picture pixels are 2 / 32 of the radius: 180/32 = 5.625 degrees at the centre.
  const auto& p = scaled[scaled.size() / 2];
  EXPECT_NEAR(std::acos(p.left[0] * p.right[0] + p.left[1] * p.right[1] + p.left[2] * p.right[2]) * 180 / pi, 5.625,
              0.01);
}

// A stereo pair of the synthetic world: the left eye at the identity, the right eye turned.
struct ScenePair {
  static constexpr int size = 384;
  testkit::SceneLens sceneLens;
  Solver::LensModel lens;
  PixelBuffer left, right;

  ScenePair(const SceneRotation& rightOrientation, double k1) {
    sceneLens.fieldOfViewDeg = 190;
    sceneLens.k1 = k1;
    lens = {190, k1, 0, 0, 0};
    const testkit::SceneWorld world(6.0, 5);
    left = testkit::renderFisheye(world, sceneLens, size, size, PixelFormat::BGRA8, [](int) { return SceneRotation{}; });
    right = testkit::renderFisheye(world, sceneLens, size, size, PixelFormat::BGRA8,
                                   [&](int) { return rightOrientation; });
  }
};

TEST(StereoRotationSolver, IdenticalEyesGiveTheIdentityWithEveryPairInAgreement) {
  const ScenePair pair(SceneRotation{}, 0);
  const auto result = Solver::solve(pair.left, pair.left, pair.lens, 1);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->inlierCount, result->totalCount);
  EXPECT_GT(result->totalCount, 10000);
  EXPECT_NEAR(result->quatXYZW[3], 1, 1e-9);
  EXPECT_NEAR(result->yawDeg, 0, 1e-3);
  EXPECT_NEAR(result->pitchDeg, 0, 1e-3);
  EXPECT_NEAR(result->rollDeg, 0, 1e-3);
  EXPECT_LT(result->rmsResidualDeg, 0.01);
}

TEST(StereoRotationSolver, FindsTheTurnOfTheRightEyeAndItsInverseAlignsTheEyes) {
  testkit::TemporaryDirectory dir;
  for (double k1 : {0.0, -0.03}) {
    SCOPED_TRACE(k1);
    const ScenePair pair(yawPitchRoll(1.5, -0.8, 2), k1);
    ImageFile::writePNG(dir.file("left.png"), pair.left);
    ImageFile::writePNG(dir.file("right.png"), pair.right);
    const auto result = Solver::solve(dir.file("left.png"), dir.file("right.png"), pair.lens, 11);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->yawDeg, 1.5, 0.1);
    EXPECT_NEAR(result->pitchDeg, -0.8, 0.1);
    EXPECT_NEAR(result->rollDeg, 2, 0.1);
    EXPECT_GT(result->inlierCount, result->totalCount * 3 / 4);

    // The editor's view: each eye to ERP, the right one corrected by the inverse of
    // Ry(yaw)·Rx(pitch)·Rz(roll). Then the two eyes show the same picture.
    const auto correction = yawPitchRoll(result->yawDeg, result->pitchDeg, result->rollDeg).inverse();
    const auto erp = [&](const char* input, const char* output, std::optional<std::vector<double>> q) {
      FisheyeERPFrameOptions o;
      o.inputURL = dir.file(input);
      o.outputURL = dir.file(output);
      o.outputWidth = o.outputHeight = 256;
      o.inputFovDeg = 190;
      o.outputFovDeg = 150;
      o.distortionK1 = k1;
      o.correctionWXYZ = std::move(q);
      FisheyeERPFrameRenderer().render(o);
      return ImageFile::read(o.outputURL);
    };
    const auto leftERP = erp("left.png", "left_erp.png", std::nullopt);
    const auto rightERP = erp("right.png", "right_erp.png", std::nullopt);
    const auto alignedERP =
        erp("right.png", "aligned_erp.png", std::vector<double>{correction.w, correction.x, correction.y, correction.z});
    const auto meanDifference = [&](const PixelBuffer& a) {
      double sum = 0;
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256 * 4; ++x) sum += std::abs(int(a.row(y)[x]) - int(leftERP.row(y)[x]));
      return sum / (256.0 * 256 * 4);
    };
    EXPECT_LT(meanDifference(alignedERP), 2.0);
    EXPECT_GT(meanDifference(rightERP), 10 * meanDifference(alignedERP));
  }
}

TEST(StereoRotationSolver, ImpossibleLensesAndRaysWithoutSpreadGiveEmptyResults) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const ScenePair pair(SceneRotation{}, 0);
  const Solver::LensModel lenses[] = {{190, inf, 0, 0, 0}, {190, 0, -inf, 0, 0}, {190, 0, 0, nan, 0},
                                      {190, 0, 0, 0, 1e308}, {0, 0, 0, 0, 0},    {-10, 0, 0, 0, 0},
                                      {nan, 0, 0, 0, 0},     {inf, 0, 0, 0, 0}};
  const FlowField zero{64, 64, std::vector<float>(64 * 64 * 2, 0.0f)};
  for (const auto& lens : lenses) {
    SCOPED_TRACE(::testing::Message() << lens.fovDeg << " " << lens.k1 << " " << lens.k2 << " " << lens.k3 << " "
                                      << lens.k4);
    EXPECT_FALSE(Solver::solve(pair.left, pair.left, lens, 1));
    EXPECT_TRUE(Solver::correspondences(zero, 64, 64, lens).empty());
  }
  // Pairs whose rays all look the same way, or within a hair of it, cannot tell a turn about
  // that direction from none.
  Solver::RandomSource random(1);
  const std::vector<Solver::RayCorrespondence> parallel(200, {{0, 0, 1}, {0, 0, 1}});
  EXPECT_FALSE(Solver::fit(parallel, random));
  std::vector<Solver::RayCorrespondence> narrow;
  for (const auto& ray : lensRays(200, 5)) {
    const double squeeze = 1e-4;  // about 0.01 degrees at most off the axis
    const std::array<double, 3> near{ray[0] * squeeze, ray[1] * squeeze, std::sqrt(1 - squeeze * squeeze * (ray[0] * ray[0] + ray[1] * ray[1]))};
    narrow.push_back({near, near});
  }
  EXPECT_FALSE(Solver::fit(narrow, random));
}

TEST(StereoRotationSolver, FailuresAreEmptyResults) {
  testkit::TemporaryDirectory dir;
  const Solver::LensModel lens{190, 0, 0, 0, 0};
  const PixelBuffer small(PixelFormat::BGRA8, 12, 12), big(PixelFormat::BGRA8, 64, 64), wide(PixelFormat::BGRA8, 80, 64);
  EXPECT_FALSE(Solver::solve(small, small, lens, 1));
  EXPECT_FALSE(Solver::solve(big, wide, lens, 1));  // eyes of different sizes
  EXPECT_FALSE(Solver::solve(PixelBuffer(), big, lens, 1));
  EXPECT_FALSE(Solver::solve(PixelBuffer(PixelFormat::RGBAHalf, 64, 64), big, lens, 1));
  // A flat grey pair has nothing to match at 16 x 16: fewer than 50 correspondences.
  EXPECT_FALSE(Solver::solve(PixelBuffer(PixelFormat::BGRA8, 16, 16), PixelBuffer(PixelFormat::BGRA8, 16, 16), lens, 1));
  // Large but featureless: the flow there is no measurement, so nothing is paired.
  PixelBuffer flat(PixelFormat::BGRA8, 128, 128);
  const float grey[4] = {0.4f, 0.4f, 0.4f, 1.0f};
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) flat.writeRGBA(x, y, grey);
  EXPECT_FALSE(Solver::solve(flat, flat, lens, 1));
  EXPECT_EQ(Solver::greyGradient(flat, 64, 64), 0.0);
  ImageFile::writePNG(dir.file("eye.png"), big);
  EXPECT_FALSE(Solver::solve(dir.file("missing.png"), dir.file("eye.png"), lens, 1));
  EXPECT_FALSE(Solver::solve(dir.file("eye.png"), dir.file("missing.png"), lens, 1));
}

}  // namespace
}  // namespace qm
