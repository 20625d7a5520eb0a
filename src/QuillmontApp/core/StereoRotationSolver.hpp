#pragma once
// The rotation between the left and the right eye of one stereo frame, measured from the
// pictures: dense optical flow from the left eye to the right gives pairs of matching pixels,
// each pixel becomes a viewing ray through a Kannala-Brandt fisheye model (x right, y up, z
// along the lens axis), and RANSAC over a closed-form least-squares rotation fit finds the
// rotation q that turns right rays onto their left rays (left ≈ q·right·q⁻¹).
//
// Every failure is an empty result, never an exception: a picture that cannot be read, eyes of
// different sizes, pictures too small for the flow, a lens that cannot be inverted (a value
// that is not finite, a field of view not above 0), fewer than 50 correspondences (a blank or
// featureless picture gives none: flow there only repeats its neighbours' guess), rays of
// either eye without spread (all within 2 degrees of their mean direction: a turn about it
// would move no ray past the consensus threshold), a best consensus set below 30, or a fit
// that cannot be formed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "VADCore/DenseOpticalFlow.hpp"
#include "VADCore/PixelBuffer.hpp"

namespace qm {

class StereoRotationSolver {
 public:
  StereoRotationSolver() = delete;

  struct LensModel {
    double fovDeg = 180;  // the lens's full field of view in degrees
    double k1 = 0, k2 = 0, k3 = 0, k4 = 0;  // Kannala-Brandt; all zero is the ideal equidistant lens

    // Every value finite, the field of view above 0, and the edge of the image circle at a
    // finite positive θd(half field of view): the lens maps radii to angles.
    bool invertible() const;
  };

  struct Result {
    std::array<double, 4> quatXYZW{0, 0, 0, 1};  // unit, w >= 0; left ≈ q·right·q⁻¹
    double yawDeg = 0;    // q = Ry(yaw)·Rx(pitch)·Rz(roll), see eulerYXZ
    double pitchDeg = 0;
    double rollDeg = 0;
    int inlierCount = 0;  // correspondences in the best consensus set
    int totalCount = 0;   // correspondences built from the flow
    double rmsResidualDeg = 0;  // over the consensus set, under the final rotation
  };

  // A left ray and the matching right ray, both unit.
  struct RayCorrespondence {
    std::array<double, 3> left;
    std::array<double, 3> right;
  };

  // Uniform indices for the RANSAC draws: seeded for repeatable runs, else from the system's
  // entropy source.
  class RandomSource {
   public:
    RandomSource();
    explicit RandomSource(std::uint64_t seed) : engine_(seed) {}
    // Uniform in [0, bound), bound > 0 (rejection sampling, so every index is equally likely).
    std::uint64_t index(std::uint64_t bound);

   private:
    std::mt19937_64 engine_;
  };

  static constexpr int minimumCorrespondences = 50;
  static constexpr int minimumInliers = 30;
  static constexpr int ransacIterations = 200;
  static constexpr int ransacSampleSize = 6;
  static constexpr double inlierThresholdDeg = 0.4;
  // The rays of each eye must reach at least this far from their mean direction.
  static constexpr double minimumRaySpreadDeg = 5 * inlierThresholdDeg;
  static constexpr double innerRadiusFraction = 0.92;  // left points beyond this share of R are not used
  // Left points whose grey gradient (central differences, 0...255 levels per pixel, |gx| + |gy|)
  // is below this lie in flat parts of the picture and are not used.
  static constexpr double minimumGradient = 2.0;

  // Reads both pictures (left first) and solves; an unseeded random source when none is given.
  static std::optional<Result> solve(const std::filesystem::path& leftURL, const std::filesystem::path& rightURL,
                                     const LensModel& lens, std::optional<std::uint64_t> seed = std::nullopt);
  // Two 'BGRA' eye pictures of the same size.
  static std::optional<Result> solve(const PixelBuffer& leftImage, const PixelBuffer& rightImage,
                                     const LensModel& lens, std::optional<std::uint64_t> seed = std::nullopt);

  // The steps of the solve, for callers with correspondences of their own.

  // The incidence angle of a normalized image radius (clamped to [0, 1], 1 is the edge of the
  // image circle): θ with θd(θ) = r·θd(half field of view), by 40 bisection steps on
  // [0, half field of view] (θd is taken to rise on that range).
  static double kbThetaFromNormalizedRadius(double r, const LensModel& lens);

  // Pairs from a flow field (left to right, in flow pixels) over a width x height picture:
  // every second flow pixel in both directions, in row order; the lens centre is the picture's
  // centre and the image circle's radius R = min(width, height)/2. A left point beyond 0.92·R
  // or a right point beyond R is skipped. None for a lens that is not invertible().
  static std::vector<RayCorrespondence> correspondences(const FlowField& flow, int width, int height,
                                                        const LensModel& lens);
  // The same, keeping only left points where `leftImage` (a 'BGRA' picture of width x height)
  // has a gradient of at least minimumGradient.
  static std::vector<RayCorrespondence> correspondences(const FlowField& flow, const PixelBuffer& leftImage,
                                                        const LensModel& lens);
  // The grey gradient |gx| + |gy| of a 'BGRA' picture at a pixel (0 at the border).
  static double greyGradient(const PixelBuffer& image, int x, int y);

  // The least-squares rotation (Horn's unit-quaternion method: the eigenvector of the largest
  // eigenvalue of the 4 x 4 matrix built from Σ right·leftᵀ) as x, y, z, w with w >= 0;
  // empty for fewer than 3 pairs or non-finite rays.
  static std::optional<std::array<double, 4>> solveRotation(std::span<const RayCorrespondence> pairs);

  // The angle in degrees between the left ray and the right ray turned by q (x, y, z, w).
  static double residualDeg(const RayCorrespondence& pair, const std::array<double, 4>& quatXYZW);

  // Yaw, pitch and roll in degrees of q (x, y, z, w) = Ry(yaw)·Rx(pitch)·Rz(roll):
  // yaw = atan2(2(xz + yw), 1 − 2(x² + y²)), pitch = asin(−2(yz − xw)), roll = atan2(2(xy + zw), 1 − 2(x² + z²)).
  static std::array<double, 3> eulerYXZ(const std::array<double, 4>& quatXYZW);

  // RANSAC (200 draws of 6 pairs with replacement, consensus below 0.4 degrees, the earliest
  // largest set kept), then the fit on the best set. Empty below 50 pairs or 30 inliers, or
  // for rays without spread.
  static std::optional<Result> fit(const std::vector<RayCorrespondence>& pairs, RandomSource& random);

 private:
  static std::vector<RayCorrespondence> pairsFromFlow(const FlowField& flow, int width, int height,
                                                      const LensModel& lens, const PixelBuffer* texture);
};

}  // namespace qm
