/*
 * Pins down StabilizationQuaternion. The tests cover normalization, where zero, tiny or non-finite
 * input collapses to identity, along with the Hamilton product, angles, slerp with t clamping and
 * the shorter arc, angle limiting, and rotation vectors. They also cover vector-to-vector
 * rotation, the split into a render-Y twist and a tilt swing, and strict JSON. Results are
 * compared component by component within a tolerance, or by |dot| near 1 where q and -q count as
 * the same rotation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VADCore/AngleUnits.hpp"
#include "VADStabilization/StabilizationQuaternion.hpp"
#include "VADStabilization/TimelineBuilderFixtures.hpp"
#include "testkit/NonFiniteNumbers.hpp"

namespace qm {
namespace {

using Q = StabilizationQuaternion;
using V = StabilizationQuaternion::Vector3;

using testkit::kNaN;
using testkit::kInf;

using test::axisAngleDeg;

void expectNear(const Q& a, const Q& b, double tol = 1e-12) {
  EXPECT_NEAR(a.w, b.w, tol);
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

void expectNear(const V& a, const V& b, double tol = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// For unit quaternions, q and -q are the same rotation, so |a·b| near 1 means equal rotations.
bool sameRotation(const Q& a, const Q& b, double tol = 1e-9) { return std::fabs(std::fabs(a.dot(b)) - 1.0) < tol; }

TEST(StabilizationQuaternion, DegenerateInputsGiveIdentityZeroAngleOrZeroVector) {
  // A norm of about 1e-13 counts as zero, and any NaN or infinite component turns every result
  // into identity or zero.
  const Q cases[] = {{0, 0, 0, 0}, {1e-13, 0, 0, 0}, {kNaN, 0, 0, 0}, {0, kNaN, 1, 0}, {kInf, 0, 0, 0}, {1, -kInf, 0, 0}};
  for (const Q& q : cases) {
    SCOPED_TRACE(testing::Message() << q.w << " " << q.x << " " << q.y << " " << q.z);
    EXPECT_EQ(q.normalized(), Q::identity());
    EXPECT_EQ(q.inverse(), Q::identity());
    EXPECT_EQ(q.renderYawTwist(), Q::identity());
    EXPECT_EQ(q.renderTiltSwing(), Q::identity());
    EXPECT_EQ(q.angleDeg(), 0.0);
    EXPECT_EQ(q.rotationVector(), (V{0, 0, 0}));
    EXPECT_EQ(q.rotatedVector(1, 2, 3), (V{1, 2, 3}));
    EXPECT_EQ(q.renderTwistYawRadians(), 0.0);
    // The product is normalized, so a degenerate operand still yields identity.
    EXPECT_EQ(Q(q).multiplied(Q::identity()), Q::identity());
  }
  EXPECT_EQ(Q::fromRotationVector(kNaN, 0, 0), Q::identity());
  EXPECT_EQ(Q::fromRotationVector(kInf, 0, 0), Q::identity());
  EXPECT_EQ(Q::renderYaw(kNaN), Q::identity());
}

TEST(StabilizationQuaternion, HugeFiniteComponentsStillNormalize) {
  // Squaring 1e200 overflows, so normalizing these components must scale them before taking the
  // norm.
  expectNear(Q{1e200, 0, 0, 1e200}.normalized(), Q{std::sqrt(0.5), 0, 0, std::sqrt(0.5)});
  // (0, 0, 0, 1e300) is a half turn, however large the component.
  EXPECT_NEAR((Q{0, 0, 0, 1e300}).angleDeg(), 180.0, 1e-9);
}

TEST(StabilizationQuaternion, MultiplyIsNormalizedHamiltonProduct) {
  const Q a = axisAngleDeg(1, 0, 0, 90);
  const Q b = axisAngleDeg(0, 1, 0, 90);
  // Hamilton product with a on the left: b acts first on vectors.
  expectNear(a.multiplied(b).rotatedVector(0, 0, 1), V{1, 0, 0});  // Y turn first, then X
  expectNear(a.multiplied(b).rotatedVector(0, 0, 1), a.rotatedVector(b.rotatedVector(0, 0, 1)));
  // (2)·(3j) = 6j normalizes to (0, 0, 1, 0); a zero operand gives identity.
  const Q scaled = Q{2, 0, 0, 0}.multiplied(Q{0, 0, 3, 0});
  expectNear(scaled, Q{0, 0, 1, 0});
  EXPECT_EQ(a.multiplied(Q{0, 0, 0, 0}), Q::identity());
  expectNear(a.multiplied(a.inverse()), Q::identity());
}

TEST(StabilizationQuaternion, AngleTable) {
  struct Case {
    Q q;
    double deg;
  } cases[] = {
      {{0, 0, 0, 2}, 180.0}, {{-1, 0, 0, 0}, 0.0}, {{1, 0, 0, 0}, 0.0},
      {axisAngleDeg(0, 1, 0, 30), 30.0}, {axisAngleDeg(1, 1, 0, 270), 90.0}, {{3, 0, 0, 0}, 0.0},
  };
  // Angles fold into [0, 180]: w = -1 is the identity rotation, and 270 degrees about an axis
  // reads as 90.
  for (const auto& c : cases) EXPECT_NEAR(c.q.angleDeg(), c.deg, 1e-9);
  // The distance is the angle of the relative rotation, here 35 - 10 = 25 degrees.
  EXPECT_NEAR(axisAngleDeg(0, 0, 1, 10).angularDistanceDeg(axisAngleDeg(0, 0, 1, 35)), 25.0, 1e-9);
}

TEST(StabilizationQuaternion, SlerpClampsTAndTakesTheShorterArc) {
  // a is not unit length, and slerp normalizes it to identity.
  const Q a{2, 0, 0, 0};
  const Q b = Q{0.5, 0, 0.5, 0};  // 90 degrees about Y, not normalized
  const Q bn = b.normalized();
  struct Case {
    double t;
    Q expected;
  } cases[] = {
      {-0.5, Q::identity()}, {0.0, Q::identity()}, {1.0, bn}, {2.0, bn}, {kNaN, bn}, {kInf, bn}, {-kInf, Q::identity()},
      {0.5, axisAngleDeg(0, 1, 0, 45)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    expectNear(a.slerp(b, c.t), c.expected);
  }
  // Other on the far hemisphere: the result comes from -other.
  const Q negB{-bn.w, -bn.x, -bn.y, -bn.z};
  expectNear(a.slerp(negB, 1.0), bn);
  expectNear(a.slerp(negB, 0.5), axisAngleDeg(0, 1, 0, 45));
  // q and -q: the normalized q for every t.
  const Q q = axisAngleDeg(1, 2, 3, 70);
  const Q q3{q.w * 3, q.x * 3, q.y * 3, q.z * 3};
  const Q negQ{-q.w, -q.x, -q.y, -q.z};
  for (double t : {0.0, 0.3, 1.0, kNaN}) expectNear(q3.slerp(negQ, t), q);
}

TEST(StabilizationQuaternion, SlerpNearParallelUsesNormalizedLinearBlend) {
  const Q a = Q::identity();
  const Q b = axisAngleDeg(0, 0, 1, 2.0);  // dot cos(1 deg) > 0.9995
  ASSERT_GT(a.dot(b), 0.9995);
  const double t = 0.3;
  // Above a dot of 0.9995, slerp returns exactly this normalized linear blend.
  const Q blend = Q{a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t}.normalized();
  EXPECT_EQ(a.slerp(b, t), blend);
  // Just outside the threshold the spherical path is exact.
  const Q c = axisAngleDeg(0, 0, 1, 4.0);
  ASSERT_LT(a.dot(c), 0.9995);
  // A quarter of the 4-degree rotation is 1 degree.
  EXPECT_NEAR(a.slerp(c, 0.25).angleDeg(), 1.0, 1e-9);
}

TEST(StabilizationQuaternion, LimitedTable) {
  const Q r30 = axisAngleDeg(1, 2, 0, 30);
  // A limit of zero, below zero or NaN gives identity.
  EXPECT_EQ(r30.limited(0), Q::identity());
  EXPECT_EQ(r30.limited(-5), Q::identity());
  EXPECT_EQ(r30.limited(kNaN), Q::identity());
  const Q r30x2{2 * r30.w, 2 * r30.x, 2 * r30.y, 2 * r30.z};
  // When the rotation is within the limit it is only normalized, even if it started at twice unit
  // length.
  EXPECT_EQ(r30x2.limited(30.0 + 1e-9), r30.normalized());
  EXPECT_EQ(r30.limited(kInf), r30.normalized());
  const Q l = r30.limited(10);
  // Limiting cuts the angle from 30 to 10 degrees but keeps the axis (1, 2, 0)/√5.
  EXPECT_NEAR(l.angleDeg(), 10.0, 1e-9);
  const V axis = l.rotationVector();
  const double n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  expectNear(V{axis.x / n, axis.y / n, axis.z / n}, V{1 / std::sqrt(5.0), 2 / std::sqrt(5.0), 0}, 1e-12);
  // Small rotations take the linear blend and come out close to the limit.
  EXPECT_NEAR(axisAngleDeg(0, 1, 0, 3).limited(1).angleDeg(), 1.0, 1e-3);
  // An all-NaN quaternion has angle 0, so any positive limit returns its normalized form.
  EXPECT_EQ((Q{kNaN, kNaN, kNaN, kNaN}).limited(5), Q::identity());
}

TEST(StabilizationQuaternion, RotationVectorRoundTripAndHemisphere) {
  for (const Q& q : {axisAngleDeg(1, 0, 0, 45), axisAngleDeg(1, -2, 3, 170), axisAngleDeg(0, 0, 1, 1e-3)}) {
    // The round trip holds from 1e-3 degrees up to 170 degrees.
    expectNear(Q::fromRotationVector(q.rotationVector()), q, 1e-12);
  }
  EXPECT_EQ(Q::fromRotationVector(0, 0, 0), Q::identity());
  // Negative w gives an angle above pi, not the shorter equivalent.
  const V v = Q{-std::cos(0.25), 0, std::sin(0.25), 0}.rotationVector();
  // w = -cos(0.25) gives an angle of 2π - 0.5, not 0.5 about the reversed axis.
  EXPECT_NEAR(v.y, 2 * kPi - 0.5, 1e-12);
}

// Parallel vectors give identity, and opposite vectors give a half turn about X, (0, 1, 0, 0). A
// zero from-vector is treated as down, (0, -1, 0), and a NaN from-vector gives identity.
TEST(StabilizationQuaternion, FromVectorRotationTable) {
  struct Case {
    V from, to;
    Q expected;
  } cases[] = {
      {{1, 2, 3}, {2, 4, 6}, Q::identity()},
      {{0, 1, 0}, {0, -5, 0}, {0, 1, 0, 0}},
      {{0, 0, 0}, {0, -1, 0}, Q::identity()},      // zero counts as down
      {{0, 0, 0}, {0, 1, 0}, {0, 1, 0, 0}},
      {{kNaN, 0, 0}, {0, -1, 0}, Q::identity()},
      {{0, -1, 0}, {0, 0, -1}, axisAngleDeg(1, 0, 0, 90)},
      {{1, 0, 0}, {0, 1, 0}, axisAngleDeg(0, 0, 1, 90)},
  };
  for (const auto& c : cases) {
    const Q q = Q::fromVectorRotation(c.from, c.to);
    expectNear(q, c.expected, 1e-12);
  }
  const V from{0.3, -0.2, 0.9}, to{-0.5, 0.1, 0.4};
  const V r = Q::fromVectorRotation(from, to).rotatedVector(from);
  // The rotation turns from onto the direction of to while keeping from's length, so to is scaled
  // by the length ratio k.
  const double k = std::sqrt(from.x * from.x + from.y * from.y + from.z * from.z) / std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
  expectNear(r, V{to.x * k, to.y * k, to.z * k}, 1e-12);
}

TEST(StabilizationQuaternion, RenderYawSplits) {
  // renderYaw(a) must recover a across (-π, π], including π itself.
  for (double a : {-kPi + 1e-9, -2.0, -0.3, 0.0, 0.7, 3.0, kPi}) {
    EXPECT_NEAR(Q::renderYaw(a).renderTwistYawRadians(), a, 1e-12) << a;
    EXPECT_NEAR(Q::renderYaw(a).renderYawRadians(), a, 1e-12) << a;
  }
  // Heading of rotated +Z measured towards +X.
  EXPECT_NEAR(Q::renderYaw(kPi / 2).rotatedVector(0, 0, 1).x, 1.0, 1e-12);
  // Rotations about X alone and the half turn about X have no twist.
  EXPECT_EQ(axisAngleDeg(1, 0, 0, 40).renderYawTwist(), Q::identity());
  EXPECT_EQ((Q{0, 1, 0, 0}).renderYawTwist(), Q::identity());
  // A twist with negative w comes back in the w >= 0 hemisphere.
  const Q t = Q{-0.8, 0, 0.6, 0}.renderYawTwist();
  EXPECT_GE(t.w, 0.0);
  expectNear(t, Q{0.8, 0, -0.6, 0});
  // swing (x) twist reproduces the rotation, and the swing has no Y component.
  for (const Q& q : {axisAngleDeg(1, 2, 3, 50), axisAngleDeg(-1, 4, 0.5, 160), axisAngleDeg(0, 1, 1, 300)}) {
    const Q swing = q.renderTiltSwing();
    EXPECT_TRUE(sameRotation(swing.multiplied(q.renderYawTwist()), q));
    EXPECT_NEAR(swing.y, 0.0, 1e-12);
  }
}

TEST(StabilizationQuaternion, JsonRoundTripAndStrictKeys) {
  // 1e-05 tests that a small component survives the text round trip exactly.
  const Q q{0.1, -0.2, 0.3, 1e-05};
  const Json j = q.toJson();
  EXPECT_EQ(j.size(), 4u);
  EXPECT_EQ(Q::fromJson(parseJson(dumpCompact(j))), q);
  // A missing component or a string value throws. An extra key is ignored. A NaN component throws
  // only when the JSON is written.
  EXPECT_THROW(Q::fromJson(parseJson(R"({"w":1,"x":0,"y":0})")), JsonDecodeError);
  EXPECT_THROW(Q::fromJson(parseJson(R"({"w":"1","x":0,"y":0,"z":0})")), JsonDecodeError);
  EXPECT_EQ(Q::fromJson(parseJson(R"({"w":1,"x":0,"y":0,"z":0,"extra":true})")), Q::identity());
  EXPECT_THROW(dumpCompact(Q{kNaN, 0, 0, 0}.toJson()), JsonWriteError);
}

}  // namespace
}  // namespace qm
