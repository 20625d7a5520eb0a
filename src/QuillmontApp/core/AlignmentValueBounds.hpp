#pragma once
// The range of the right eye's correction that the alignment editor lets a user set, by field,
// by stepper or by dragging: a stereo rig's eyes differ by a few degrees at most, so the
// angles stay within ±45° and the field-of-view scale within 0.5 to 2. Not a number is kept
// out as well (it becomes 0, or a scale of 1).

namespace qm {

struct AlignmentValueBounds {
  static constexpr double kMaxAngleDeg = 45.0;
  static constexpr double kMinFovScale = 0.5;
  static constexpr double kMaxFovScale = 2.0;
  // Steps of the fields' steppers.
  static constexpr double kAngleStep = 0.02;
  static constexpr double kFovScaleStep = 0.001;

  static double angle(double degrees);
  static double fovScale(double scale);
};

}  // namespace qm
