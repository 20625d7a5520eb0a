#include "ZIRUzadided/FisheyeERPPixelRenderer.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "ZIRUzadided/FisheyeERPRemapParameters.hpp"

namespace qm {

namespace {

struct Lens {
  double halfFov;  // h
  double cx, cy;   // lens centre in source pixels
  double radius;   // R
  double k1, k2, k3, k4;
  double invThetaDMax;
  int width, height;
  std::size_t bytesPerRow;
  const std::uint8_t* pixels;
};

struct Rotation {
  double m[3][3];
  explicit Rotation(const StabilizationQuaternion& correction) {
    const StabilizationQuaternion q = correction.normalized();
    // The matrix of the active rotation q·v·q*.
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    m[0][0] = 1 - 2 * (y * y + z * z);
    m[0][1] = 2 * (x * y - w * z);
    m[0][2] = 2 * (x * z + w * y);
    m[1][0] = 2 * (x * y + w * z);
    m[1][1] = 1 - 2 * (x * x + z * z);
    m[1][2] = 2 * (y * z - w * x);
    m[2][0] = 2 * (x * z - w * y);
    m[2][1] = 2 * (y * z + w * x);
    m[2][2] = 1 - 2 * (x * x + y * y);
  }
};

// To the nearest integer, halves away from zero, clamped to [0, 255]. The blends are never
// negative, so truncation plus an exact test of the remainder does it without a library call.
inline std::uint8_t channel(double value) {
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  int whole = static_cast<int>(value);
  if (value - whole >= 0.5) ++whole;
  return static_cast<std::uint8_t>(whole);
}

// atan2(t, z) for t >= 0, in [0, π], within a few units in the last place: the ratio of the
// smaller to the larger part, reduced below tan(π/8), goes through a polynomial fitted to
// (atan(a)/a - 1)/a² on that range (relative error below 5e-16). Inline and free of library
// calls, it costs a fraction of std::atan2. NaN in gives NaN.
inline double angleFromAxis(double t, double z) {
  if (std::isnan(t) || std::isnan(z)) return std::numeric_limits<double>::quiet_NaN();
  constexpr double pi = std::numbers::pi;
  const double az = std::fabs(z);
  const double hi = std::max(t, az);
  const double lo = std::min(t, az);
  double a = hi > 0 ? lo / hi : 0.0;
  double base = 0;
  if (a > 0.41421356237309503) {  // tan(π/8)
    a = (a - 1) / (a + 1);
    base = pi / 4;
  }
  const double u = a * a;
  double g = 0.049534657715263254;
  g = g * u - 0.024631458099876817;
  g = g * u - 0.025260477712878978;
  g = g * u + 0.05279728502217224;
  g = g * u - 0.06583596076551164;
  g = g * u + 0.07684947301548212;
  g = g * u - 0.09090492327214715;
  g = g * u + 0.11111096575970271;
  g = g * u - 0.14285713997534696;
  g = g * u + 0.1999999999725065;
  g = g * u - 0.3333333333332525;
  double r = base + (a + a * u * g);
  if (t > az) r = pi / 2 - r;
  if (z < 0) r = pi - r;
  return r;
}

// Blends the four source pixels around an inside position (0 <= sx < width - 1, likewise sy).
inline void sampleAt(const Lens& lens, double sx, double sy, std::uint8_t* out) {
  // Both are known non-negative and below the size here, so truncation is the floor.
  const int x0 = static_cast<int>(sx);
  const int y0 = static_cast<int>(sy);
  const double fx = sx - x0;
  const double fy = sy - y0;
  const std::uint8_t* p00 =
      lens.pixels + static_cast<std::size_t>(y0) * lens.bytesPerRow + static_cast<std::size_t>(x0) * 4;
  const std::uint8_t* p10 = p00 + 4;
  const std::uint8_t* p01 = p00 + lens.bytesPerRow;
  const std::uint8_t* p11 = p01 + 4;
  for (int c = 0; c < 3; ++c) {
    const double value = (1 - fy) * ((1 - fx) * p00[c] + fx * p10[c]) + fy * ((1 - fx) * p01[c] + fx * p11[c]);
    out[c] = channel(value);
  }
  out[3] = 255;
}

// Samples the source for a direction already turned by the correction. Returns false when the
// direction is outside the field of view or its sample is not strictly inside the picture.
// The angle from the axis and its sine come from the unit direction's transverse and axial
// parts (atan2, not acos(z) and sin(acos(z))): the same values to the last bits, for a
// fraction of the cost.
inline bool sampleDirection(const Lens& lens, double dx, double dy, double dz, std::uint8_t* out) {
  const double transverse = std::sqrt(dx * dx + dy * dy);
  const double theta = angleFromAxis(transverse, dz);
  if (theta > lens.halfFov) return false;
  const double rs = lens.radius * kbThetaD(theta, lens.k1, lens.k2, lens.k3, lens.k4) * lens.invThetaDMax;
  const double s = std::max(transverse, 0.000000001);
  const double sx = lens.cx + rs * dx / s;
  const double sy = lens.cy - rs * dy / s;
  // Written so that NaN positions are invalid as well.
  if (!(sx >= 0 && sy >= 0 && sx < lens.width - 1 && sy < lens.height - 1)) return false;
  sampleAt(lens, sx, sy, out);
  return true;
}

// The same steps on four pixels at once: the operations of angleFromAxis, kbThetaD and
// sampleDirection in the same order, without contraction (this file compiles with
// -ffp-contract=off), so every lane gets the very bits of the one-pixel code. Branches become
// selects; both sides are computed.
// The helpers are always inlined and internal, so no call across the library passes these
// vectors: the warning about their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Lanes __attribute__((vector_size(32)));
typedef std::int64_t LaneMask __attribute__((vector_size(32)));
constexpr int kLaneCount = 4;

[[gnu::always_inline]] inline Lanes splat(double v) { return Lanes{v, v, v, v}; }

[[gnu::always_inline]] inline Lanes laneSqrt(Lanes v) {
  return Lanes{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
}

[[gnu::always_inline]] inline Lanes angleFromAxisLanes(Lanes t, Lanes z) {
  constexpr double pi = std::numbers::pi;
  // fabs: the sign bit cleared.
  const Lanes az = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(z) & ~reinterpret_cast<LaneMask>(splat(-0.0)));
  const Lanes hi = t < az ? az : t;
  const Lanes lo = az < t ? az : t;
  Lanes a = hi > 0 ? lo / hi : splat(0.0);
  const LaneMask reduce = a > 0.41421356237309503;  // tan(π/8)
  a = reduce ? (a - 1) / (a + 1) : a;
  const Lanes base = reduce ? splat(pi / 4) : splat(0.0);
  const Lanes u = a * a;
  Lanes g = splat(0.049534657715263254);
  g = g * u - 0.024631458099876817;
  g = g * u - 0.025260477712878978;
  g = g * u + 0.05279728502217224;
  g = g * u - 0.06583596076551164;
  g = g * u + 0.07684947301548212;
  g = g * u - 0.09090492327214715;
  g = g * u + 0.11111096575970271;
  g = g * u - 0.14285713997534696;
  g = g * u + 0.1999999999725065;
  g = g * u - 0.3333333333332525;
  Lanes r = base + (a + a * u * g);
  r = t > az ? pi / 2 - r : r;
  r = z < 0 ? pi - r : r;
  const LaneMask nan = (t != t) | (z != z);
  return nan ? splat(std::numeric_limits<double>::quiet_NaN()) : r;
}

[[gnu::always_inline]] inline Lanes kbThetaDLanes(Lanes theta, double k1, double k2, double k3, double k4) {
  const Lanes t2 = theta * theta;
  const Lanes t4 = t2 * t2;
  const Lanes t6 = t4 * t2;
  const Lanes t8 = t4 * t4;
  return theta * (1.0 + k1 * t2 + k2 * t4 + k3 * t6 + k4 * t8);
}

// Up to kRunLength consecutive pixels of an equirectangular row.
constexpr int kRunLength = 64;

struct RunPositions {
  alignas(32) double x[kRunLength];
  alignas(32) double y[kRunLength];
  alignas(32) std::int64_t inside[kRunLength];
};

// The source positions of `count` pixels whose yaw sines and cosines start at sinYaw and cosYaw
// (readable up to a whole number of lanes), with the row's pitch; `inside` is all ones where
// the pixel has a picture, as sampleDirection decides.
__attribute__((target_clones("avx2", "default"))) void equirectangularRunPositions(
    const Lens& lens, const double (&m)[3][3], double sinPitch, double cosPitch, const double* sinYaw,
    const double* cosYaw, int count, RunPositions& run) {
  for (int i = 0; i < count; i += kLaneCount) {
    Lanes sy, cy;
    std::memcpy(&sy, sinYaw + i, sizeof sy);
    std::memcpy(&cy, cosYaw + i, sizeof cy);
    const Lanes vx = cosPitch * sy;
    const Lanes vz = cosPitch * cy;
    const Lanes dx = m[0][0] * vx + m[0][1] * sinPitch + m[0][2] * vz;
    const Lanes dy = m[1][0] * vx + m[1][1] * sinPitch + m[1][2] * vz;
    const Lanes dz = m[2][0] * vx + m[2][1] * sinPitch + m[2][2] * vz;
    const Lanes transverse = laneSqrt(dx * dx + dy * dy);
    const Lanes theta = angleFromAxisLanes(transverse, dz);
    const Lanes rs = lens.radius * kbThetaDLanes(theta, lens.k1, lens.k2, lens.k3, lens.k4) * lens.invThetaDMax;
    const Lanes s = transverse < 0.000000001 ? splat(0.000000001) : transverse;
    const Lanes sx = lens.cx + rs * dx / s;
    const Lanes syPos = lens.cy - rs * dy / s;
    // Written so that NaN positions are invalid as well.
    const LaneMask inside = ~(theta > lens.halfFov) & (sx >= 0) & (syPos >= 0) &
                            (sx < static_cast<double>(lens.width - 1)) & (syPos < static_cast<double>(lens.height - 1));
    std::memcpy(run.x + i, &sx, sizeof sx);
    std::memcpy(run.y + i, &syPos, sizeof syPos);
    std::memcpy(run.inside + i, &inside, sizeof inside);
  }
}

inline void paintInvalid(std::uint8_t* out) {
  out[0] = 0;
  out[1] = 0;
  out[2] = 0;
  out[3] = 255;
}

}  // namespace

FisheyeERPPixelRenderReport FisheyeERPPixelRenderer::renderBGRA(const PixelBuffer& source, PixelBuffer& destination,
                                                                int destinationX, int destinationY,
                                                                const FisheyeERPPixelRenderOptions& options,
                                                                const StabilizationQuaternion& correction) const {
  FisheyeERPPixelRendererError::checkRequest(source, destination, destinationX, destinationY, options,
                                             "FisheyeERPPixelRenderer");
  const int outW = options.effectiveOutputWidth();
  const int outH = options.effectiveOutputHeight();

  constexpr double pi = std::numbers::pi;
  const double W = source.width();
  const double H = source.height();
  const Lens lens{options.inputFovDeg * pi / 360.0,
                  (W - 1) / 2 + options.centerXOffsetNormalized * W,
                  (H - 1) / 2 + options.centerYOffsetNormalized * H,
                  std::min(W, H) / 2,
                  options.distortionK1,
                  options.distortionK2,
                  options.distortionK3,
                  options.distortionK4,
                  1.0 / fisheyeThetaDMax(options),
                  source.width(),
                  source.height(),
                  source.bytesPerRow(),
                  source.data()};
  const Rotation rotation(correction);
  const auto& m = rotation.m;
  const bool fisheye = options.projectionKind == OutputProjectionKind::equidistantFisheye;

  // Per-column sine and cosine of the yaw of an equirectangular patch.
  const double outputFov = options.outputFovDeg * pi / 180.0;
  std::vector<double> sinYaw, cosYaw;
  if (!fisheye) {
    // Padded to whole lanes with zeros, whose positions are computed and never used.
    const std::size_t padded = (static_cast<std::size_t>(outW) + kLaneCount - 1) / kLaneCount * kLaneCount;
    sinYaw.assign(padded, 0.0);
    cosYaw.assign(padded, 0.0);
    for (int c = 0; c < outW; ++c) {
      const double yaw = outputFov * ((c + 0.5) / outW - 0.5);
      sinYaw[static_cast<std::size_t>(c)] = std::sin(yaw);
      cosYaw[static_cast<std::size_t>(c)] = std::cos(yaw);
    }
  }
  const double outputHalfFov = options.outputFovDeg * pi / 360.0;
  const double diskCX = outW * 0.5;
  const double diskCY = outH * 0.5;
  const double diskRadius = std::min(outW, outH) * 0.5;

  auto renderRows = [&](const tbb::blocked_range<int>& rows, std::uint64_t invalid) {
    for (int r = rows.begin(); r != rows.end(); ++r) {
      std::uint8_t* out = destination.row(destinationY + r) + static_cast<std::size_t>(destinationX) * 4;
      if (fisheye) {
        const double dy = r + 0.5 - diskCY;
        for (int c = 0; c < outW; ++c, out += 4) {
          const double dx = c + 0.5 - diskCX;
          const double radius = std::sqrt(dx * dx + dy * dy);
          if (radius > diskRadius) {
            paintInvalid(out);
            ++invalid;
            continue;
          }
          double vx = 0, vy = 0, vz = 1;
          if (radius >= 0.000001) {
            const double thetaO = radius / diskRadius * outputHalfFov;
            const double s = std::sin(thetaO);
            vx = dx * s / radius;
            vy = -dy * s / radius;
            vz = std::cos(thetaO);
          }
          const double ddx = m[0][0] * vx + m[0][1] * vy + m[0][2] * vz;
          const double ddy = m[1][0] * vx + m[1][1] * vy + m[1][2] * vz;
          const double ddz = m[2][0] * vx + m[2][1] * vy + m[2][2] * vz;
          if (!sampleDirection(lens, ddx, ddy, ddz, out)) {
            paintInvalid(out);
            ++invalid;
          }
        }
      } else {
        const double pitch = outputFov * (0.5 - (r + 0.5) / outH);
        const double cosPitch = std::cos(pitch);
        const double sinPitch = std::sin(pitch);
        // The row's direction is (cos pitch · sin yaw, sin pitch, cos pitch · cos yaw): source
        // positions a run at a time, then the samples.
        RunPositions run;
        for (int c0 = 0; c0 < outW; c0 += kRunLength) {
          const int count = std::min(kRunLength, outW - c0);
          equirectangularRunPositions(lens, m, sinPitch, cosPitch, sinYaw.data() + c0, cosYaw.data() + c0, count,
                                      run);
          for (int i = 0; i < count; ++i, out += 4) {
            if (run.inside[i] != 0) {
              sampleAt(lens, run.x[i], run.y[i], out);
            } else {
              paintInvalid(out);
              ++invalid;
            }
          }
        }
      }
    }
    return invalid;
  };

  const std::uint64_t invalid = tbb::parallel_reduce(tbb::blocked_range<int>(0, outH, 8), std::uint64_t{0},
                                                     renderRows, std::plus<std::uint64_t>());
  return {static_cast<double>(invalid) / (static_cast<double>(outW) * static_cast<double>(outH))};
}

}  // namespace qm
