#include "testkit/SyntheticScene.hpp"
#include "testkit/BitMix.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace qm::testkit {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::uint32_t latticeHash(std::int64_t ix, std::int64_t iy, std::int64_t iz, std::uint32_t salt) {
  std::uint32_t h = mixBits(salt);
  h = mixBits(h ^ static_cast<std::uint32_t>(ix));
  h = mixBits(h ^ static_cast<std::uint32_t>(iy) * 0x9E3779B1U);
  h = mixBits(h ^ static_cast<std::uint32_t>(iz) * 0x85EBCA77U);
  return h;
}

double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Three channels of value noise in 0...1 at a point, one lattice per call.
std::array<double, 3> channelNoise(double px, double py, double pz, std::uint32_t salt) {
  const double fx = std::floor(px), fy = std::floor(py), fz = std::floor(pz);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy), iz = static_cast<std::int64_t>(fz);
  const double tx = fade(px - fx), ty = fade(py - fy), tz = fade(pz - fz);
  std::array<double, 3> out{};
  for (int corner = 0; corner < 8; ++corner) {
    const int cx = corner & 1, cy = (corner >> 1) & 1, cz = (corner >> 2) & 1;
    const double weight = (cx ? tx : 1 - tx) * (cy ? ty : 1 - ty) * (cz ? tz : 1 - tz);
    const std::uint32_t h = latticeHash(ix + cx, iy + cy, iz + cz, salt);
    for (int c = 0; c < 3; ++c) out[static_cast<std::size_t>(c)] += weight * static_cast<double>((h >> (8 * c)) & 0xFF) / 255.0;
  }
  return out;
}

double thetaD(const SceneLens& lens, double theta) {
  const double t2 = theta * theta;
  return theta * (1 + t2 * (lens.k1 + t2 * (lens.k2 + t2 * (lens.k3 + t2 * lens.k4))));
}

double thetaDSlope(const SceneLens& lens, double theta) {
  const double t2 = theta * theta;
  return 1 + t2 * (3 * lens.k1 + t2 * (5 * lens.k2 + t2 * (7 * lens.k3 + t2 * 9 * lens.k4)));
}

struct LensFrame {
  double cx, cy, radius, halfFov, thetaDMax;
};

LensFrame lensFrame(const SceneLens& lens, int width, int height) {
  LensFrame f{};
  f.cx = (width - 1) / 2.0 + width * lens.centerXOffsetNormalized;
  f.cy = (height - 1) / 2.0 + height * lens.centerYOffsetNormalized;
  f.radius = std::min(width, height) / 2.0;
  f.halfFov = lens.fieldOfViewDeg * kPi / 360.0;
  f.thetaDMax = thetaD(lens, f.halfFov);
  return f;
}

}  // namespace

SceneRotation SceneRotation::axisAngleDeg(double ax, double ay, double az, double degrees) {
  const double n = std::sqrt(ax * ax + ay * ay + az * az);
  if (n <= 1e-12) return {};
  const double half = degrees * kPi / 360.0;
  const double s = std::sin(half) / n;
  return {std::cos(half), ax * s, ay * s, az * s};
}

SceneRotation SceneRotation::normalized() const {
  const double n = std::sqrt(w * w + x * x + y * y + z * z);
  if (n <= 1e-12) return {};
  return {w / n, x / n, y / n, z / n};
}

SceneRotation SceneRotation::inverse() const {
  const SceneRotation q = normalized();
  return {q.w, -q.x, -q.y, -q.z};
}

SceneRotation SceneRotation::operator*(const SceneRotation& o) const {
  return SceneRotation{w * o.w - x * o.x - y * o.y - z * o.z, w * o.x + x * o.w + y * o.z - z * o.y,
                       w * o.y - x * o.z + y * o.w + z * o.x, w * o.z + x * o.y - y * o.x + z * o.w}
      .normalized();
}

std::array<double, 3> SceneRotation::rotate(const std::array<double, 3>& v) const {
  // Expanded q · v · q⁻¹ for a unit q, written out as a rotation matrix.
  const SceneRotation q = normalized();
  const double xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const double xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const double wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  return {(1 - 2 * (yy + zz)) * v[0] + 2 * (xy - wz) * v[1] + 2 * (xz + wy) * v[2],
          2 * (xy + wz) * v[0] + (1 - 2 * (xx + zz)) * v[1] + 2 * (yz - wx) * v[2],
          2 * (xz - wy) * v[0] + 2 * (yz + wx) * v[1] + (1 - 2 * (xx + yy)) * v[2]};
}

SceneRotation SceneRotation::slerp(const SceneRotation& a0, const SceneRotation& b0, double t) {
  const SceneRotation a = a0.normalized();
  SceneRotation b = b0.normalized();
  double dot = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
  if (dot < 0) {
    b = {-b.w, -b.x, -b.y, -b.z};
    dot = -dot;
  }
  t = std::clamp(t, 0.0, 1.0);
  double wa = 1 - t, wb = t;
  if (dot < 0.9999999) {
    const double angle = std::acos(std::min(dot, 1.0));
    const double s = std::sin(angle);
    wa = std::sin((1 - t) * angle) / s;
    wb = std::sin(t * angle) / s;
  }
  return SceneRotation{wa * a.w + wb * b.w, wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z}.normalized();
}

double SceneRotation::angleBetweenDeg(const SceneRotation& a, const SceneRotation& b) {
  const SceneRotation d = a.inverse() * b;
  return 2 * std::acos(std::min(1.0, std::abs(d.w))) * 180.0 / kPi;
}

SceneWorld::SceneWorld(double featureDeg, std::uint32_t seed) : featureDeg_(featureDeg), seed_(seed) {
  if (!(featureDeg > 0.01 && featureDeg < 90)) throw std::invalid_argument("texture feature size out of range");
}

std::array<float, 3> SceneWorld::colour(const std::array<double, 3>& d) const {
  const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(n > 0)) throw std::invalid_argument("zero direction");
  // Brightness: three octaves with lattice spacings of 4, 2 and 1 times the finest detail;
  // colour: a tint that changes over 8 times the finest detail, so that most of the detail is
  // in the brightness as in a natural scene (and survives 4:2:0 chroma subsampling).
  const double finest = featureDeg_ * kPi / 180.0;
  static constexpr double kWeights[3] = {0.45, 0.35, 0.2};
  const auto at = [&](double spacing, std::uint32_t salt) {
    const double frequency = 1.0 / (finest * spacing) / n;
    return channelNoise(d[0] * frequency + 17.3, d[1] * frequency - 5.1, d[2] * frequency + 2.9, seed_ * 7919U + salt);
  };
  double brightness = 0;
  for (int octave = 0; octave < 3; ++octave) {
    const auto v = at(static_cast<double>(4 >> octave), static_cast<std::uint32_t>(octave));
    brightness += kWeights[octave] * (v[0] + v[1] + v[2]) / 3.0;
  }
  // The mean of noises gathers around 0.5: stretch the contrast.
  brightness = std::clamp(0.5 + (brightness - 0.5) * 4.0, 0.05, 0.95);
  const auto tint = at(8.0, 3);
  std::array<float, 3> out{};
  for (std::size_t c = 0; c < 3; ++c)
    out[c] = static_cast<float>(std::clamp(brightness * (0.55 + 0.9 * tint[c]), 0.02, 0.98));
  return out;
}

std::optional<std::array<double, 3>> lensDirection(const SceneLens& lens, int width, int height, double px, double py) {
  const LensFrame f = lensFrame(lens, width, height);
  const double dx = px - f.cx, dy = f.cy - py;  // dy: up
  const double r = std::sqrt(dx * dx + dy * dy);
  if (r > f.radius || !(f.thetaDMax > 0)) return std::nullopt;
  const double target = r / f.radius * f.thetaDMax;
  // Solve θd(θ) = target by Newton's method (exact at once for the ideal lens).
  double theta = target;
  for (int i = 0; i < 50; ++i) {
    const double slope = thetaDSlope(lens, theta);
    if (!(slope > 1e-9)) return std::nullopt;
    const double step = (thetaD(lens, theta) - target) / slope;
    theta -= step;
    if (std::abs(step) < 1e-13) break;
  }
  if (!(std::abs(thetaD(lens, theta) - target) < 1e-9) || theta < 0 || theta > f.halfFov + 1e-12) return std::nullopt;
  if (r < 1e-12) return std::array<double, 3>{0, 0, 1};
  const double s = std::sin(theta) / r;
  return std::array<double, 3>{dx * s, dy * s, std::cos(theta)};
}

std::optional<std::array<double, 2>> lensPosition(const SceneLens& lens, int width, int height,
                                                  const std::array<double, 3>& d) {
  const LensFrame f = lensFrame(lens, width, height);
  const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(n > 0)) return std::nullopt;
  const double theta = std::acos(std::clamp(d[2] / n, -1.0, 1.0));
  if (theta > f.halfFov) return std::nullopt;
  const double r = f.radius * thetaD(lens, theta) / f.thetaDMax;
  const double side = std::hypot(d[0], d[1]);
  if (side < 1e-15) return std::array<double, 2>{f.cx, f.cy};
  return std::array<double, 2>{f.cx + r * d[0] / side, f.cy - r * d[1] / side};
}

PixelBuffer renderFisheye(const SceneWorld& world, const SceneLens& lens, int width, int height, PixelFormat format,
                          const std::function<SceneRotation(int row)>& rowOrientation) {
  PixelBuffer picture(format, width, height);
  // Camera directions do not depend on the orientation: compute them once per row.
  const auto renderRows = [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const SceneRotation orientation = rowOrientation ? rowOrientation(y) : SceneRotation{};
      for (int x = 0; x < width; ++x) {
        float rgba[4] = {0, 0, 0, 1};
        if (const auto camera = lensDirection(lens, width, height, x, y)) {
          const auto c = world.colour(orientation.rotate(*camera));
          rgba[0] = c[0], rgba[1] = c[1], rgba[2] = c[2];
        }
        picture.writeRGBA(x, y, rgba);
      }
    }
  };
  const int threads = static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8));
  if (threads == 1 || static_cast<long>(width) * height < 256L * 256L) {
    renderRows(0, height);
  } else {
    std::vector<std::thread> pool;
    const int band = (height + threads - 1) / threads;
    for (int t = 0; t < threads; ++t) {
      const int first = t * band, last = std::min(height, first + band);
      if (first < last) pool.emplace_back(renderRows, first, last);
    }
    for (auto& th : pool) th.join();
  }
  return picture;
}

std::function<SceneRotation(double)> orientationPath(std::vector<SceneRotation> perFrame) {
  if (perFrame.empty()) perFrame.push_back({});
  return [list = std::move(perFrame)](double position) {
    const double last = static_cast<double>(list.size() - 1);
    if (!(position > 0)) return list.front().normalized();
    if (position >= last) return list.back().normalized();
    const double base = std::floor(position);
    const auto i = static_cast<std::size_t>(base);
    return SceneRotation::slerp(list[i], list[i + 1], position - base);
  };
}

}  // namespace qm::testkit
