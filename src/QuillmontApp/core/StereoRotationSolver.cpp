#include "QuillmontApp/core/StereoRotationSolver.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>

#include "VADCore/ImageFile.hpp"

namespace qm {

namespace {

using Vec3 = std::array<double, 3>;
using QuatXYZW = std::array<double, 4>;  // x, y, z, w

constexpr double degreesPerRadian = 57.29577951308232;

double thetaD(double t, const StereoRotationSolver::LensModel& lens) {
  const double t2 = t * t;
  return t * (1 + lens.k1 * t2 + lens.k2 * t2 * t2 + lens.k3 * t2 * t2 * t2 + lens.k4 * t2 * t2 * t2 * t2);
}

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// q·v·q⁻¹ as t = 2·(u × v), v + w·t + u × t with u the vector part of q.
Vec3 rotate(const QuatXYZW& q, const Vec3& v) {
  const Vec3 u{q[0], q[1], q[2]};
  const Vec3 c = cross(u, v);
  const Vec3 t{2 * c[0], 2 * c[1], 2 * c[2]};
  const Vec3 ut = cross(u, t);
  return {v[0] + q[3] * t[0] + ut[0], v[1] + q[3] * t[1] + ut[1], v[2] + q[3] * t[2] + ut[2]};
}

double cosineOfTurnedPair(const StereoRotationSolver::RayCorrespondence& pair, const QuatXYZW& q) {
  const Vec3 turned = rotate(q, pair.right);
  return std::clamp(pair.left[0] * turned[0] + pair.left[1] * turned[1] + pair.left[2] * turned[2], -1.0, 1.0);
}

// The ray of an image point at offset (ox, oy) (pixels, y down) from the lens centre.
Vec3 rayOf(double ox, double oy, double rho, double radius, const StereoRotationSolver::LensModel& lens) {
  const double theta = StereoRotationSolver::kbThetaFromNormalizedRadius(rho / radius, lens);
  if (rho < 1e-6) return {0, 0, 1};
  const double s = std::sin(theta);
  return {ox / rho * s, -oy / rho * s, std::cos(theta)};
}

// Eigenvalues and eigenvectors of a symmetric 4 x 4 matrix by cyclic Jacobi rotations: on
// return `a` is diagonal (the eigenvalues) and the columns of `v` are the eigenvectors.
void jacobiEigen(double a[4][4], double v[4][4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) v[i][j] = i == j ? 1.0 : 0.0;
  for (int sweep = 0; sweep < 64; ++sweep) {
    double off = 0, scale = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) (i == j ? scale : off) += a[i][j] * a[i][j];
    if (!(off > 1e-32 * scale)) return;
    for (int p = 0; p < 3; ++p) {
      for (int q = p + 1; q < 4; ++q) {
        if (a[p][q] == 0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < 4; ++k) {  // columns p and q: A·J
          const double kp = a[k][p], kq = a[k][q];
          a[k][p] = c * kp - s * kq;
          a[k][q] = s * kp + c * kq;
        }
        for (int k = 0; k < 4; ++k) {  // rows p and q: Jᵀ·(A·J)
          const double pk = a[p][k], qk = a[q][k];
          a[p][k] = c * pk - s * qk;
          a[q][k] = s * pk + c * qk;
        }
        for (int k = 0; k < 4; ++k) {
          const double kp = v[k][p], kq = v[k][q];
          v[k][p] = c * kp - s * kq;
          v[k][q] = s * kp + c * kq;
        }
      }
    }
  }
}

// Indices of the pairs whose residual under q is below the inlier threshold (strictly). The
// cosine decides all but the pairs within a hair of the threshold, which take the angle itself.
class ConsensusTest {
 public:
  ConsensusTest() : cosine_(std::cos(StereoRotationSolver::inlierThresholdDeg / degreesPerRadian)) {}
  bool isInlier(const StereoRotationSolver::RayCorrespondence& pair, const QuatXYZW& q) const {
    const double c = cosineOfTurnedPair(pair, q);
    if (c > cosine_ + 1e-12) return true;
    if (!(c >= cosine_ - 1e-12)) return false;  // also NaN
    return std::acos(c) * degreesPerRadian < StereoRotationSolver::inlierThresholdDeg;
  }

 private:
  double cosine_;
};

std::vector<StereoRotationSolver::RayCorrespondence> consensus(
    const std::vector<StereoRotationSolver::RayCorrespondence>& pairs, const QuatXYZW& q) {
  const ConsensusTest test;
  std::vector<StereoRotationSolver::RayCorrespondence> set;
  for (const auto& pair : pairs)
    if (test.isInlier(pair, q)) set.push_back(pair);
  return set;
}

// Whether some ray of one eye lies at least minimumRaySpreadDeg from the mean direction of
// that eye's rays. Rays that cancel out have no mean and spread all around.
bool raysSpread(const std::vector<StereoRotationSolver::RayCorrespondence>& pairs,
                Vec3 StereoRotationSolver::RayCorrespondence::*eye) {
  Vec3 sum{0, 0, 0};
  for (const auto& pair : pairs)
    for (std::size_t i = 0; i < 3; ++i) sum[i] += (pair.*eye)[i];
  const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  if (!std::isfinite(length)) return false;
  if (length < 1e-9 * double(pairs.size())) return true;
  const double limit = std::cos(StereoRotationSolver::minimumRaySpreadDeg / degreesPerRadian);
  for (const auto& pair : pairs) {
    const Vec3& ray = pair.*eye;
    if ((ray[0] * sum[0] + ray[1] * sum[1] + ray[2] * sum[2]) / length <= limit) return true;
  }
  return false;
}

std::size_t consensusSize(const std::vector<StereoRotationSolver::RayCorrespondence>& pairs, const QuatXYZW& q) {
  const ConsensusTest test;
  std::size_t n = 0;
  for (const auto& pair : pairs) n += test.isInlier(pair, q);
  return n;
}

}  // namespace

bool StereoRotationSolver::LensModel::invertible() const {
  for (double value : {fovDeg, k1, k2, k3, k4})
    if (!std::isfinite(value)) return false;
  if (!(fovDeg > 0)) return false;
  const double edge = thetaD(fovDeg * std::numbers::pi / 360.0, *this);
  return std::isfinite(edge) && edge > 0;
}

StereoRotationSolver::RandomSource::RandomSource() : engine_(std::random_device{}()) {}

std::uint64_t StereoRotationSolver::RandomSource::index(std::uint64_t bound) {
  // Values below 2^64 mod bound would make the low indices likelier; draw again.
  const std::uint64_t threshold = (0 - bound) % bound;
  for (;;) {
    const std::uint64_t x = engine_();
    if (x >= threshold) return x % bound;
  }
}

double StereoRotationSolver::kbThetaFromNormalizedRadius(double r, const LensModel& lens) {
  const double thetaMax = lens.fovDeg * std::numbers::pi / 360.0;
  const double target = std::clamp(r, 0.0, 1.0) * thetaD(thetaMax, lens);
  double lo = 0, hi = thetaMax;
  for (int step = 0; step < 40; ++step) {
    const double mid = (lo + hi) / 2;
    if (thetaD(mid, lens) < target)
      lo = mid;
    else
      hi = mid;
  }
  return (lo + hi) / 2;
}

std::vector<StereoRotationSolver::RayCorrespondence> StereoRotationSolver::correspondences(const FlowField& flow,
                                                                                          int width, int height,
                                                                                          const LensModel& lens) {
  return pairsFromFlow(flow, width, height, lens, nullptr);
}

std::vector<StereoRotationSolver::RayCorrespondence> StereoRotationSolver::correspondences(const FlowField& flow,
                                                                                          const PixelBuffer& leftImage,
                                                                                          const LensModel& lens) {
  return pairsFromFlow(flow, leftImage.width(), leftImage.height(), lens, &leftImage);
}

double StereoRotationSolver::greyGradient(const PixelBuffer& image, int x, int y) {
  if (x < 1 || y < 1 || x + 1 >= image.width() || y + 1 >= image.height()) return 0;
  const auto grey = [&](int px, int py) {
    const std::uint8_t* p = image.row(py) + std::size_t(px) * 4;  // B, G, R, A
    return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
  };
  return std::abs(grey(x + 1, y) - grey(x - 1, y)) / 2 + std::abs(grey(x, y + 1) - grey(x, y - 1)) / 2;
}

std::vector<StereoRotationSolver::RayCorrespondence> StereoRotationSolver::pairsFromFlow(const FlowField& flow,
                                                                                        int width, int height,
                                                                                        const LensModel& lens,
                                                                                        const PixelBuffer* texture) {
  std::vector<RayCorrespondence> pairs;
  if (!lens.invertible() || width <= 0 || height <= 0 || flow.width <= 0 || flow.height <= 0 ||
      flow.vectors.size() != std::size_t(flow.width) * std::size_t(flow.height) * 2)
    return pairs;
  const double sx = double(width) / flow.width, sy = double(height) / flow.height;
  const double cx = width / 2.0, cy = height / 2.0;
  const double radius = std::min(width, height) / 2.0;
  pairs.reserve(4096);
  for (int fy = 0; fy < flow.height; fy += 2) {
    for (int fx = 0; fx < flow.width; fx += 2) {
      const double x = sx * (fx + 0.5), y = sy * (fy + 0.5);
      const double ox = x - cx, oy = y - cy;
      const double rho = std::sqrt(ox * ox + oy * oy);
      if (rho > innerRadiusFraction * radius) continue;
      if (texture && greyGradient(*texture, int(x), int(y)) < minimumGradient) continue;
      const double x2 = x + sx * double(flow.dx(fx, fy)), y2 = y + sy * double(flow.dy(fx, fy));
      const double ox2 = x2 - cx, oy2 = y2 - cy;
      const double rho2 = std::sqrt(ox2 * ox2 + oy2 * oy2);
      if (!(rho2 <= radius)) continue;  // beyond the image circle, or a NaN flow
      pairs.push_back({rayOf(ox, oy, rho, radius, lens), rayOf(ox2, oy2, rho2, radius, lens)});
    }
  }
  return pairs;
}

std::optional<std::array<double, 4>> StereoRotationSolver::solveRotation(std::span<const RayCorrespondence> pairs) {
  if (pairs.size() < 3) return std::nullopt;
  // S[i][j] = Σ right_i · left_j.
  double S[3][3] = {};
  for (const auto& pair : pairs)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) S[i][j] += pair.right[std::size_t(i)] * pair.left[std::size_t(j)];
  for (const auto& row : S)
    for (double value : row)
      if (!std::isfinite(value)) return std::nullopt;
  const double Sxx = S[0][0], Sxy = S[0][1], Sxz = S[0][2];
  const double Syx = S[1][0], Syy = S[1][1], Syz = S[1][2];
  const double Szx = S[2][0], Szy = S[2][1], Szz = S[2][2];
  // Rows and columns ordered w, x, y, z.
  double N[4][4] = {
      {Sxx + Syy + Szz, Syz - Szy, Szx - Sxz, Sxy - Syx},
      {Syz - Szy, Sxx - Syy - Szz, Sxy + Syx, Szx + Sxz},
      {Szx - Sxz, Sxy + Syx, -Sxx + Syy - Szz, Syz + Szy},
      {Sxy - Syx, Szx + Sxz, Syz + Szy, -Sxx - Syy + Szz},
  };
  double vectors[4][4];
  jacobiEigen(N, vectors);
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (N[i][i] > N[best][best]) best = i;
  double e[4] = {vectors[0][best], vectors[1][best], vectors[2][best], vectors[3][best]};  // w, x, y, z
  const double norm = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);
  if (!(norm >= 1e-12) || !std::isfinite(norm)) return std::nullopt;
  const double sign = e[0] < 0 ? -1.0 : 1.0;
  return std::array<double, 4>{sign * e[1] / norm, sign * e[2] / norm, sign * e[3] / norm, sign * e[0] / norm};
}

double StereoRotationSolver::residualDeg(const RayCorrespondence& pair, const std::array<double, 4>& quatXYZW) {
  return std::acos(cosineOfTurnedPair(pair, quatXYZW)) * degreesPerRadian;
}

std::array<double, 3> StereoRotationSolver::eulerYXZ(const std::array<double, 4>& q) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const double yaw = std::atan2(2 * (x * z + y * w), 1 - 2 * (x * x + y * y));
  const double pitch = std::asin(std::clamp(-2 * (y * z - x * w), -1.0, 1.0));
  const double roll = std::atan2(2 * (x * y + z * w), 1 - 2 * (x * x + z * z));
  return {yaw * degreesPerRadian, pitch * degreesPerRadian, roll * degreesPerRadian};
}

std::optional<StereoRotationSolver::Result> StereoRotationSolver::fit(const std::vector<RayCorrespondence>& pairs,
                                                                     RandomSource& random) {
  if (pairs.size() < std::size_t(minimumCorrespondences)) return std::nullopt;
  if (pairs.size() > std::size_t(std::numeric_limits<int>::max())) return std::nullopt;
  // Rays that all look one way agree with any turn about that way: no measurement.
  if (!raysSpread(pairs, &RayCorrespondence::left) || !raysSpread(pairs, &RayCorrespondence::right)) return std::nullopt;

  std::optional<QuatXYZW> bestRotation;
  std::size_t bestCount = 0;
  std::array<RayCorrespondence, ransacSampleSize> sample{};
  for (int iteration = 0; iteration < ransacIterations; ++iteration) {
    for (auto& drawn : sample) drawn = pairs[random.index(pairs.size())];
    const auto q = solveRotation(sample);
    if (!q) continue;
    const std::size_t count = consensusSize(pairs, *q);
    if (count > bestCount) {  // strictly larger: among equal counts the earliest stays
      bestCount = count;
      bestRotation = q;
    }
  }
  if (!bestRotation || bestCount < std::size_t(minimumInliers)) return std::nullopt;

  const auto inliers = consensus(pairs, *bestRotation);
  const auto q = solveRotation(inliers);
  if (!q) return std::nullopt;
  double sumSquares = 0;
  for (const auto& pair : inliers) {
    const double r = residualDeg(pair, *q);
    sumSquares += r * r;
  }
  const auto angles = eulerYXZ(*q);
  Result result;
  result.quatXYZW = *q;
  result.yawDeg = angles[0];
  result.pitchDeg = angles[1];
  result.rollDeg = angles[2];
  result.inlierCount = int(inliers.size());
  result.totalCount = int(pairs.size());
  result.rmsResidualDeg = std::sqrt(sumSquares / double(inliers.size()));
  return result;
}

std::optional<StereoRotationSolver::Result> StereoRotationSolver::solve(const PixelBuffer& leftImage,
                                                                       const PixelBuffer& rightImage,
                                                                       const LensModel& lens,
                                                                       std::optional<std::uint64_t> seed) {
  // Rays of both eyes are built with one picture size, so eyes of different sizes cannot be
  // paired; pictures too small for the flow have nothing to give either.
  if (!lens.invertible()) return std::nullopt;
  if (leftImage.empty() || rightImage.empty() || leftImage.format() != PixelFormat::BGRA8 ||
      rightImage.format() != PixelFormat::BGRA8)
    return std::nullopt;
  if (leftImage.width() != rightImage.width() || leftImage.height() != rightImage.height()) return std::nullopt;
  if (leftImage.width() < DenseOpticalFlow::minSide || leftImage.height() < DenseOpticalFlow::minSide)
    return std::nullopt;
  try {
    const FlowField flow = DenseOpticalFlow::compute(leftImage, rightImage);
    const auto pairs = correspondences(flow, leftImage, lens);
    RandomSource random = seed ? RandomSource(*seed) : RandomSource();
    return fit(pairs, random);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<StereoRotationSolver::Result> StereoRotationSolver::solve(const std::filesystem::path& leftURL,
                                                                       const std::filesystem::path& rightURL,
                                                                       const LensModel& lens,
                                                                       std::optional<std::uint64_t> seed) {
  if (!lens.invertible()) return std::nullopt;
  PixelBuffer left, right;
  try {
    left = ImageFile::read(leftURL);
    right = ImageFile::read(rightURL);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return solve(left, right, lens, seed);
}

}  // namespace qm
