#include "ZIRUzadided/FisheyeERPFrameRenderer.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "VADCore/FileIdentity.hpp"
#include "VADCore/ImageFile.hpp"
#include "VADCore/UTF8Text.hpp"
#include "ZIRUzadided/FisheyeERPRemapParameters.hpp"

namespace qm {

namespace {

constexpr double pi = std::numbers::pi;

// The source picture as sampled: 'BGRA' rows, colours premultiplied by alpha.
struct Source {
  const std::uint8_t* pixels;
  std::size_t bytesPerRow;
  int width;
  int height;
};

// The lens and the source-side transform, all in source pixels and radians.
struct Lens {
  double cx, cy;     // lens centre
  double radius;     // R = min(W, H)/2
  double halfFov;    // θmax
  double k1, k2, k3, k4;
  double invD;       // 1/θd(θmax), with the 1e-9 floor of θd(θmax)
  double cosRot, sinRot;
  bool mirrorX, mirrorY;
};

// The matrix of d + w·t + u × t with u = (x, y, z), t = 2·(u × d): the active rotation q·d·q⁻¹
// for a unit q. The formula is linear in d, so the matrix gives the same map for any q.
struct Turn {
  bool enabled = false;
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  explicit Turn(const std::optional<std::vector<double>>& wxyz) {
    if (!wxyz || wxyz->size() != 4) return;
    enabled = true;
    const double w = (*wxyz)[0], x = (*wxyz)[1], y = (*wxyz)[2], z = (*wxyz)[3];
    for (int column = 0; column < 3; ++column) {
      const double d[3] = {column == 0 ? 1.0 : 0.0, column == 1 ? 1.0 : 0.0, column == 2 ? 1.0 : 0.0};
      const double t[3] = {2 * (y * d[2] - z * d[1]), 2 * (z * d[0] - x * d[2]), 2 * (x * d[1] - y * d[0])};
      const double ut[3] = {y * t[2] - z * t[1], z * t[0] - x * t[2], x * t[1] - y * t[0]};
      for (int row = 0; row < 3; ++row) m[row][column] = d[row] + w * t[row] + ut[row];
    }
  }
};

// To the nearest integer, halves away from zero, clamped to 0...255 (NaN gives 0).
inline std::uint8_t channel(double value) {
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  int whole = static_cast<int>(value);
  if (value - whole >= 0.5) ++whole;
  return static_cast<std::uint8_t>(whole);
}

// Bilinear sample of B, G and R at (x, y); false unless 0 <= x < W - 1 and 0 <= y < H - 1
// (so NaN, and every point within a pixel of the right or bottom edge, has no sample).
inline bool sampleBilinear(const Source& s, double x, double y, std::uint8_t* out) {
  if (!(x >= 0 && y >= 0 && x < s.width - 1 && y < s.height - 1)) return false;
  const int x0 = static_cast<int>(x);
  const int y0 = static_cast<int>(y);
  const double fx = x - x0, fy = y - y0;
  const std::uint8_t* p00 = s.pixels + static_cast<std::size_t>(y0) * s.bytesPerRow + static_cast<std::size_t>(x0) * 4;
  const std::uint8_t* p10 = p00 + 4;
  const std::uint8_t* p01 = p00 + s.bytesPerRow;
  const std::uint8_t* p11 = p01 + 4;
  for (int c = 0; c < 3; ++c)
    out[c] = channel((1 - fy) * ((1 - fx) * p00[c] + fx * p10[c]) + fy * ((1 - fx) * p01[c] + fx * p11[c]));
  out[3] = 255;
  return true;
}

// Colours one output pixel from its (already turned) direction; false when it has no sample.
inline bool shade(const Source& source, const Lens& lens, double dx, double dy, double dz, std::uint8_t* out) {
  const double theta = std::acos(std::clamp(dz, -1.0, 1.0));
  if (theta > lens.halfFov) return false;
  const double r = lens.radius * kbThetaD(theta, lens.k1, lens.k2, lens.k3, lens.k4) * lens.invD;
  const double sigma = std::max(std::sin(theta), 1e-9);
  double u = dx * r / sigma;
  double v = -dy * r / sigma;
  if (lens.mirrorX) u = -u;
  if (lens.mirrorY) v = -v;
  const double px = lens.cx + lens.cosRot * u - lens.sinRot * v;
  const double py = lens.cy + lens.sinRot * u + lens.cosRot * v;
  return sampleBilinear(source, px, py, out);
}

inline void paintInvalid(std::uint8_t* out) {
  out[0] = 0;
  out[1] = 0;
  out[2] = 0;
  out[3] = 255;
}

Lens lensOf(const PixelBuffer& source, const FisheyeERPFrameOptions& o) {
  const double W = source.width(), H = source.height();
  const double halfFov = o.inputFovDeg * pi / 360.0;
  double thetaDMax = kbThetaD(halfFov, o.distortionK1, o.distortionK2, o.distortionK3, o.distortionK4);
  if (thetaDMax <= 1e-9) thetaDMax = std::max(halfFov, 1e-9);
  const double rotation = o.sourceRotationDeg * pi / 180.0;
  return {(W - 1) / 2 + o.centerXOffsetNormalized * W,
          (H - 1) / 2 + o.centerYOffsetNormalized * H,
          std::min(W, H) / 2,
          halfFov,
          o.distortionK1,
          o.distortionK2,
          o.distortionK3,
          o.distortionK4,
          1.0 / thetaDMax,
          std::cos(rotation),
          std::sin(rotation),
          o.mirrorX,
          o.mirrorY};
}

// The source with its colours premultiplied by alpha (rounded), as a compositing pipeline
// holds it; an opaque source is used as it is.
PixelBuffer premultiplied(const PixelBuffer& source) {
  bool opaque = true;
  for (int y = 0; y < source.height() && opaque; ++y) {
    const std::uint8_t* row = source.row(y);
    for (int x = 0; x < source.width(); ++x)
      if (row[4 * x + 3] != 255) {
        opaque = false;
        break;
      }
  }
  if (opaque) return source;
  PixelBuffer copy = source.clone();
  for (int y = 0; y < copy.height(); ++y) {
    std::uint8_t* row = copy.row(y);
    for (int x = 0; x < copy.width(); ++x) {
      std::uint8_t* p = row + 4 * x;
      const unsigned a = p[3];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
    }
  }
  return copy;
}

// An output size in bytes, checked against overflow (the sides are already bounded).
std::size_t checkedByteCount(int width, int height) {
  std::size_t bytes = 0;
  if (width <= 0 || height <= 0 ||
      __builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height), &bytes) ||
      __builtin_mul_overflow(bytes, std::size_t{4}, &bytes))
    throw std::length_error("FisheyeERPFrameRenderer: output size out of range");
  return bytes;
}

}  // namespace

FisheyeERPFrameRenderer::Picture FisheyeERPFrameRenderer::remap(const PixelBuffer& sourcePicture,
                                                               const FisheyeERPFrameOptions& options) {
  if (sourcePicture.empty() || sourcePicture.format() != PixelFormat::BGRA8)
    throw std::invalid_argument("FisheyeERPFrameRenderer needs a non-empty 'BGRA' picture");
  const int outW = options.effectiveOutputWidth();
  const int outH = options.effectiveOutputHeight();
  checkedByteCount(outW, outH);

  const PixelBuffer held = premultiplied(sourcePicture);
  const Source source{held.data(), held.bytesPerRow(), held.width(), held.height()};
  const Lens lens = lensOf(held, options);
  const Turn turn(options.correctionWXYZ);
  const auto& m = turn.m;
  const bool fisheye = options.projectionKind == OutputProjectionKind::equidistantFisheye;
  const double F = options.outputFovDeg * pi / 180.0;

  // ERP: sine and cosine of each column's longitude, shared by every row.
  std::vector<double> sinLon, cosLon;
  if (!fisheye) {
    sinLon.resize(static_cast<std::size_t>(outW));
    cosLon.resize(static_cast<std::size_t>(outW));
    for (int x = 0; x < outW; ++x) {
      const double lambda = F * ((x + 0.5) / outW - 0.5);
      sinLon[static_cast<std::size_t>(x)] = std::sin(lambda);
      cosLon[static_cast<std::size_t>(x)] = std::cos(lambda);
    }
  }
  const double diskRadius = std::min(outW, outH) / 2.0;

  // Every pixel is written below (invalid ones black), so the picture is not cleared first.
  Picture picture{PixelBuffer::uninitialized(PixelFormat::BGRA8, outW, outH), 0};
  PixelBuffer& out = picture.pixels;

  // One output pixel from its unturned direction.
  const auto pixel = [&](double vx, double vy, double vz, std::uint8_t* p) {
    if (turn.enabled) {
      const double tx = m[0][0] * vx + m[0][1] * vy + m[0][2] * vz;
      const double ty = m[1][0] * vx + m[1][1] * vy + m[1][2] * vz;
      const double tz = m[2][0] * vx + m[2][1] * vy + m[2][2] * vz;
      vx = tx, vy = ty, vz = tz;
    }
    if (shade(source, lens, vx, vy, vz, p)) return true;
    paintInvalid(p);
    return false;
  };

  const auto renderRows = [&](const tbb::blocked_range<int>& rows, std::uint64_t invalid) {
    for (int y = rows.begin(); y != rows.end(); ++y) {
      std::uint8_t* p = out.row(y);
      if (fisheye) {
        const double oy = (y + 0.5) - outH / 2.0;
        for (int x = 0; x < outW; ++x, p += 4) {
          const double ox = (x + 0.5) - outW / 2.0;
          const double rho = std::sqrt(ox * ox + oy * oy);
          if (rho > diskRadius) {
            paintInvalid(p);
            ++invalid;
            continue;
          }
          double vx = 0, vy = 0, vz = 1;
          if (rho >= 1e-6) {
            const double beta = (F / 2) * (rho / diskRadius);
            const double s = std::sin(beta);
            vx = ox / rho * s;
            vy = -oy / rho * s;
            vz = std::cos(beta);
          }
          if (!pixel(vx, vy, vz, p)) ++invalid;
        }
      } else {
        const double phi = F * (0.5 - (y + 0.5) / outH);
        const double sinLat = std::sin(phi), cosLat = std::cos(phi);
        for (int x = 0; x < outW; ++x, p += 4) {
          const auto i = static_cast<std::size_t>(x);
          if (!pixel(cosLat * sinLon[i], sinLat, cosLat * cosLon[i], p)) ++invalid;
        }
      }
    }
    return invalid;
  };
  picture.invalidPixelCount = tbb::parallel_reduce(tbb::blocked_range<int>(0, outH, 1), std::uint64_t{0},
                                                   renderRows, std::plus<std::uint64_t>());
  return picture;
}

FisheyeERPFrameReport FisheyeERPFrameRenderer::render(const FisheyeERPFrameOptions& options) const {
  const std::string inputPath = options.inputURL.string();
  const std::string outputPath = options.outputURL.string();
  // Writing the picture over its own source would lose the source, whatever name the output
  // path gives it: refused before anything is read.
  if (refersToSameFile(options.outputURL, options.inputURL))
    throw FisheyeERPFrameRendererError::imageWriteFailed(outputPath, "the output path names the input picture " + inputPath);

  PixelBuffer source;
  try {
    source = ImageFile::read(options.inputURL);
  } catch (const std::exception& e) {
    throw FisheyeERPFrameRendererError::imageLoadFailed(inputPath, e.what());
  }

  const Picture picture = remap(source, options);

  if (options.outputURL.has_parent_path()) std::filesystem::create_directories(options.outputURL.parent_path());
  try {
    ImageFile::writePNG(options.outputURL, picture.pixels);
  } catch (const ImageFileError& e) {
    throw FisheyeERPFrameRendererError::imageWriteFailed(outputPath, e.what());
  } catch (const std::system_error& e) {
    throw FisheyeERPFrameRendererError::imageWriteFailed(outputPath, e.what());
  }

  FisheyeERPFrameReport report;
  report.inputPath = pathText(options.inputURL);
  report.outputPath = pathText(options.outputURL);
  report.outputWidth = picture.pixels.width();
  report.outputHeight = picture.pixels.height();
  report.inputFovDeg = options.inputFovDeg;
  report.outputFovDeg = options.outputFovDeg;
  report.invalidPixelRatio = static_cast<double>(picture.invalidPixelCount) /
                             (static_cast<double>(report.outputWidth) * static_cast<double>(report.outputHeight));
  return report;
}

}  // namespace qm
