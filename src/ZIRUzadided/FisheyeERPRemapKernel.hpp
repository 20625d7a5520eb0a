#pragma once
// The per-pixel steps of the fisheye re-projection ("fisheyeERPRemap"), written as plain C++
// in 32-bit float arithmetic. The OpenCL kernel carries the same steps in the same order; this
// is the reference its tests compare against, and a CPU fallback that gives the same picture.
//
// For output pixel (x, y) of one eye, with the values of its FisheyeERPRemapParameters:
//  1. x >= outputWidth or y >= outputHeight: nothing happens.
//  2. q, qTop and qBottom are normalized; the rolling-shutter strength is clamped to [0, 1].
//  3. With the alignment enabled the position goes through the inverse of the 2-D alignment
//     about the pivot (translate, roll, scale in y-down output pixels) and is clamped to
//     [0, outputWidth - 1] x [0, outputHeight - 1], so an identity alignment changes nothing.
//  4. The view direction of the position: an equidistant fisheye disk or an equirectangular
//     patch (+z forward, +x right, +y up). A position outside the disk is invalid at once
//     (whatever the input field of view).
//  5. The row correction: q, or with rolling shutter the blend of q towards the nlerp of qTop
//     and qBottom at the source row that q's direction hits (the output row when it misses).
//  6-8. The rotated direction goes through the Kannala-Brandt lens to a source position.
//  9. Directions outside the input field of view, and positions that are not strictly inside
//     [0, W - 1) x [0, H - 1) (NaN included), are invalid: opaque black, counted.
// 10. A valid position is sampled bilinearly from its four source pixels; alpha becomes 1.

#include <array>
#include <cstdint>
#include <vector>

#include "VADCore/PixelBuffer.hpp"
#include "ZIRUzadided/FisheyeERPRemapParameters.hpp"

namespace qm {

struct FisheyeERPRemapKernel {
  struct Float3 {
    float x, y, z;
  };
  // A quaternion in the block's order w, x, y, z.
  struct Quat {
    float w, x, y, z;
  };
  // Where an output pixel samples the source, in source pixels (y down); `valid` is false for
  // pixels painted black and counted.
  struct SourcePosition {
    bool valid;
    float x;
    float y;
  };
  using RGBA = std::array<float, 4>;

  // v + w·t + u × t with u = (q.x, q.y, q.z), t = 2·(u × v): the active rotation q·v·q*.
  static Float3 rotateVector(Float3 v, Quat q);
  // Normalized linear blend from a to b (b flipped into a's hemisphere), t clamped to [0, 1].
  static Quat normalizedMix(Quat a, Quat b, float t);
  // θ·(1 + k1θ² + k2θ⁴ + k3θ⁶ + k4θ⁸).
  static float kbThetaD(float theta, float k1, float k2, float k3, float k4);
  // sin and cos of x in float arithmetic, as the kernel computes them (a reduction to
  // [-π/4, π/4] and two short polynomials, within a few units in the last place); NaN for a
  // NaN x or |x| >= 8192. First sin, then cos.
  static std::array<float, 2> sinCos(float x);
  // The angle between a direction and +z from its transverse length t >= 0 and axial part z,
  // atan2(t, z) in [0, π] as the kernel computes it; NaN in gives NaN.
  static float angleFromAxis(float t, float z);

  // sin and cos of the yaw of every output column and of the pitch of every output row of an
  // equirectangular output (step 4 without alignment): the view direction of pixel (x, y) is
  // (cos pitch(y) · sin yaw(x), sin pitch(y), cos pitch(y) · cos yaw(x)), each factor the very
  // value sourcePosition uses. Pairs (sin, cos), outputWidth and outputHeight of them; the
  // block's sizes must be valid (see renderEye).
  static void equirectangularTables(const FisheyeERPRemapParameters& p, std::vector<float>& columnSinCos,
                                    std::vector<float>& rowSinCos);

  // Steps 2 to 9 for output pixel (x, y) of the eye.
  static SourcePosition sourcePosition(const FisheyeERPRemapParameters& p, int x, int y);
  // Steps 5 to 9: where a view direction of output row y lands, with q the block's correction
  // normalized (step 2). sourcePosition ends with it; an equirectangular output without
  // alignment gives it the direction from equirectangularTables' very factors.
  static SourcePosition lensPosition(const FisheyeERPRemapParameters& p, Quat q, Float3 direction, int y);
  // The block's correction, normalized as step 2 does it.
  static Quat normalizedCorrection(const FisheyeERPRemapParameters& p);

  // The bilinear sample of a valid position (step 10), RGBA with components as the source's
  // texture reads return them (8-bit values divided by 255, half floats as they are); alpha 1.
  static RGBA sample(const PixelBuffer& source, float sampleX, float sampleY);

  // The whole eye: writes outputWidth x outputHeight pixels into `destination` at the block's
  // destination X and Y ('BGRA' with round-to-nearest-even and saturation, as a GPU stores
  // unsigned normalized texels, or 'RGhA') and returns the number of invalid pixels.
  // Throws std::invalid_argument when the rectangle does not fit or the block's sizes are not
  // those of the source.
  static std::uint64_t renderEye(const FisheyeERPRemapParameters& p, const PixelBuffer& source,
                                 PixelBuffer& destination);
};

}  // namespace qm
