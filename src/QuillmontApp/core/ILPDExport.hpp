#pragma once
// The ".ilpd" lens profile that DaVinci Resolve reads for stereo VR180 footage: two views
// ("left", "right"), each with its image size, field of view, a fisheye intrinsic model with
// five distortion coefficients, a rotation and translation, and a circular mask of 64 points.
// Also the one rule that turns the right eye's yaw, pitch and roll into a rotation, shared by
// the stabilized export and the alignment tools.

#include <array>
#include <string>
#include <vector>

#include "QuillmontApp/core/JSONNumberAwareValue.hpp"

namespace qm {

struct ILPDExport {
  struct LensProfile {
    double fovDeg = 0;
    // Focal length as a fraction of the eye's image width.
    double focalScale = 0;
    std::array<double, 5> distortionCoefficients{};

    // The ideal 180° equidistant fisheye that the stabilized outputs are re-projected to.
    static const LensProfile equidistant180;
    // The camera's measured lens, for the raw fisheye of the lossless package.
    static const LensProfile rawKB;
  };

  struct RightEyeAlignment {
    double yawDeg = 0;
    double pitchDeg = 0;
    double rollDeg = 0;
    // Factor on the right eye's focal length; 1 leaves it unchanged.
    double fovScale = 1;
  };

  static constexpr std::array<int, 3> generatorVersion{1, 18, 0};

  // q = qY(yaw) · qX(pitch) · qZ(roll), returned as [x, y, z, w].
  static std::array<double, 4> quaternionXYZW(double yawDeg, double pitchDeg, double rollDeg);

  // The 64 mask points: a circle 10° below the x-y plane from -180° in steps of 5.625°.
  static std::vector<std::array<double, 3>> maskControlPoints();

  static JSONNumberAwareValue vec(const std::vector<double>& values);
  static JSONNumberAwareValue ivec(const std::vector<std::int64_t>& values);
  static JSONNumberAwareValue maskData(const std::string& view);
  static JSONNumberAwareValue view(const std::string& name, std::int64_t eyePixels, const LensProfile& profile,
                                   const std::array<double, 4>& quat, const std::array<double, 3>& translation,
                                   double fovScale);
  static JSONNumberAwareValue document(std::int64_t eyePixels, const LensProfile& profile,
                                       const std::array<double, 4>& rightQuat, double rightFovScale,
                                       const std::string& uuid);
  // The file's text: the document printed at indent 0 and a line feed. Throws
  // std::invalid_argument when a value is not a finite number.
  static std::string fileText(std::int64_t eyePixels, const LensProfile& profile, const RightEyeAlignment& right,
                              const std::string& uuid);
};

}  // namespace qm
