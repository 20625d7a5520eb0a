/*
 * Checks the basis mappings that turn a sensor-frame vector or quaternion into render axes. A
 * table pins the image of one vector under every basis, and a second test proves that each mapping
 * is a proper rotation that commutes with quaternion rotation. Quaternions are mapped by applying
 * the vector mapping to their x, y, z part and keeping w.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "VADStabilization/StabilizationOrientationSample.hpp"

namespace qm {
namespace {

using Q = StabilizationQuaternion;
using V = StabilizationQuaternion::Vector3;
using Basis = StabilizationQuaternionBasis;

// Mapping (1, 2, 3) exposes each axis permutation and sign at once. For example, one row sends x
// to -x and swaps y and z, giving (-1, 3, 2).
TEST(StabilizationBasisMapping, TableOfEveryBasis) {
  const V v{1, 2, 3};
  struct Case {
    Basis basis;
    V mapped;
  } cases[] = {
      {Basis::raw, {1, 2, 3}},
      {Basis::djiZUpToRenderYUp, {1, 3, -2}},
      {Basis::djiXUpYForward, {1, 3, -2}},
      {Basis::djiNegXUpYBack, {-1, 3, 2}},
      {Basis::djiYUpXRight, {2, 3, 1}},
      {Basis::djiNegYUpXLeft, {-2, 3, -1}},
      {Basis::djiXDownYBack, {1, -3, 2}},
      {Basis::djiNegXDownYForward, {-1, -3, -2}},
      {Basis::djiYDownXLeft, {2, -3, -1}},
      {Basis::djiNegYDownXRight, {-2, -3, 1}},
  };
  // Keeps the table complete: adding a value to kStabilizationQuaternionBasisValues without a row
  // here fails this assert.
  ASSERT_EQ(std::size(cases), kStabilizationQuaternionBasisValues.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.basis)));
    EXPECT_EQ(mapVector(v, c.basis), c.mapped);
    EXPECT_EQ(mapQuaternion(Q{0.5, 1, 2, 3}, c.basis), (Q{0.5, c.mapped.x, c.mapped.y, c.mapped.z}));
  }
}

TEST(StabilizationBasisMapping, EveryBasisIsAProperRotation) {
  for (Basis basis : kStabilizationQuaternionBasisValues) {
    SCOPED_TRACE(std::string(rawValue(basis)));
    // The images of the unit axes are the columns of the basis matrix.
    const V ex = mapVector({1, 0, 0}, basis), ey = mapVector({0, 1, 0}, basis), ez = mapVector({0, 0, 1}, basis);
    // Columns of the matrix: orthonormal with determinant +1 (ex x ey == ez).
    const V c{ex.y * ey.z - ex.z * ey.y, ex.z * ey.x - ex.x * ey.z, ex.x * ey.y - ex.y * ey.x};
    // Exact equality works because every column is a signed unit axis.
    EXPECT_EQ(c, ez);
    EXPECT_EQ(ex.x * ey.x + ex.y * ey.y + ex.z * ey.z, 0.0);
    // A rotation mapped by the basis rotates mapped vectors as the original rotated the originals.
    const Q q = Q{0.9, 0.1, -0.3, 0.2}.normalized();
    const V v{0.3, -1.2, 0.7};
    // A basis with determinant -1 would reverse the sense of the mapped rotation, so lhs and rhs
    // would differ.
    const V lhs = mapQuaternion(q, basis).rotatedVector(mapVector(v, basis));
    const V rhs = mapVector(q.rotatedVector(v), basis);
    EXPECT_NEAR(lhs.x, rhs.x, 1e-12);
    EXPECT_NEAR(lhs.y, rhs.y, 1e-12);
    EXPECT_NEAR(lhs.z, rhs.z, 1e-12);
  }
}

}  // namespace
}  // namespace qm
