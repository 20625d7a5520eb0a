#pragma once
// The rotation type of the whole stabilization chain.
//
// Four doubles (w, x, y, z), w the scalar part. The value stores whatever it is given and is
// not kept normalized; each operation normalizes what it needs. Every operation is total:
// a norm at or below 1e-12 (or a NaN norm) counts as degenerate and gives the identity, a zero
// angle or a zero vector. Rotations act on directions actively (q v q^-1).
//
// Render axes: Y is up (the yaw axis), yaw is measured about Y from +Z towards +X.

#include <cmath>

#include "VADCore/Json.hpp"

namespace qm {

struct StabilizationQuaternion {
  struct Vector3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool operator==(const Vector3&) const = default;
  };

  double w = 1.0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  // Component-wise exact equality.
  bool operator==(const StabilizationQuaternion&) const = default;

  static constexpr double degenerateNorm = 1e-12;
  static constexpr StabilizationQuaternion identity() { return {1.0, 0.0, 0.0, 0.0}; }

  // Unit quaternion in the same direction; degenerate gives the identity.
  StabilizationQuaternion normalized() const;
  // Conjugate of the normalized quaternion; degenerate gives the identity.
  StabilizationQuaternion inverse() const;
  // Dot product of the raw components.
  double dot(const StabilizationQuaternion& other) const;
  // normalize(self (x) other), Hamilton product with self on the left. Operands are used as
  // stored; a degenerate product gives the identity.
  StabilizationQuaternion multiplied(const StabilizationQuaternion& other) const;
  // Rotation angle in degrees, 0 to 180 for any finite input; 0 when degenerate.
  double angleDeg() const;
  // angleDeg of inverse() (x) other.
  double angularDistanceDeg(const StabilizationQuaternion& other) const;
  // Shorter-arc interpolation from self to other. t is clamped to [0, 1] (NaN gives 1). Above a
  // dot of 0.9995 the result is a normalized linear blend.
  StabilizationQuaternion slerp(const StabilizationQuaternion& other, double t) const;
  // The rotation shortened along its own axis to at most maxAngleDeg; a limit at or below 0
  // (or NaN) gives the identity.
  StabilizationQuaternion limited(double maxAngleDeg) const;
  // The vector rotated by normalized().
  Vector3 rotatedVector(double vx, double vy, double vz) const;
  Vector3 rotatedVector(const Vector3& v) const { return rotatedVector(v.x, v.y, v.z); }
  // Axis times angle in radians; the hemisphere is kept (negative w gives an angle above pi).
  Vector3 rotationVector() const;
  // Rotation from an axis-angle vector in radians.
  static StabilizationQuaternion fromRotationVector(double vx, double vy, double vz);
  static StabilizationQuaternion fromRotationVector(const Vector3& v) { return fromRotationVector(v.x, v.y, v.z); }
  // Rotation taking direction `from` onto direction `to`. A direction no longer than 1e-12
  // counts as (0, -1, 0); opposite directions give the half turn about X.
  static StabilizationQuaternion fromVectorRotation(const Vector3& from, const Vector3& to);

  // Heading of the rotated +Z axis about render Y: atan2(x, z) of that axis.
  double renderYawRadians() const;
  // Angle of the twist about render Y, in (-2 pi, 2 pi]; 0 when w and y both vanish.
  double renderTwistYawRadians() const;
  // Rotation about render Y by `radians`.
  static StabilizationQuaternion renderYaw(double radians);
  // Twist part of the swing-twist split about render Y, always with w >= 0.
  StabilizationQuaternion renderYawTwist() const;
  // Swing part: self = swing (x) twist, the twist about render Y applied first.
  StabilizationQuaternion renderTiltSwing() const;

  // JSON object with the keys "w", "x", "y", "z", all required.
  Json toJson() const;
  static StabilizationQuaternion fromJson(const Json& json);
};

// Whether all four components are finite.
inline bool isFinite(const StabilizationQuaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

}  // namespace qm
