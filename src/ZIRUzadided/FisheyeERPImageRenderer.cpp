#include "ZIRUzadided/FisheyeERPImageRenderer.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace qm {

namespace {

// The arguments of the per-pixel mapping, worked out once per call.
struct ImageLens {
  double inputHalfFov;
  double outputFov;
  double centerX, centerY;  // working space, y up
  double radius;
  double minX, minY, maxX, maxY;  // the source's extent
};

ImageLens lensOf(const RGBAImage& source, const FisheyeERPImageRenderOptions& options) {
  constexpr double pi = std::numbers::pi;
  const ImageRect e = source.extent();
  return {options.inputFovDeg * pi / 360.0,
          options.outputFovDeg * pi / 180.0,
          e.midX() + options.centerXOffsetNormalized * e.width,
          e.midY() - options.centerYOffsetNormalized * e.height,
          std::min(e.width, e.height) * 0.5,
          e.minX(),
          e.minY(),
          e.maxX(),
          e.maxY()};
}

}  // namespace

RGBAImage FisheyeERPImageRenderer::render(const RGBAImage& source, const FisheyeERPImageRenderOptions& options,
                                          const StabilizationQuaternion& correction) const {
  using Error = FisheyeERPImageRendererError;
  if (source.empty()) throw Error(Error::Kind::renderFailed);
  const int outW = options.effectiveOutputWidth();
  const int outH = options.effectiveOutputHeight();
  RGBAImage output;
  try {
    output = RGBAImage(outW, outH);
  } catch (const std::invalid_argument&) {
    throw Error(Error::Kind::renderFailed);
  }

  const ImageLens lens = lensOf(source, options);
  const StabilizationQuaternion q = correction.normalized();
  const RGBAImage::Pixel black{0, 0, 0, 1};

  tbb::parallel_for(tbb::blocked_range<int>(0, outH, 8), [&](const tbb::blocked_range<int>& rows) {
    for (int row = rows.begin(); row != rows.end(); ++row) {
      const double v = (row + 0.5) / outH;
      const double pitch = (0.5 - v) * lens.outputFov;
      for (int column = 0; column < outW; ++column) {
        const double u = (column + 0.5) / outW;
        const double yaw = (u - 0.5) * lens.outputFov;
        auto d = q.rotatedVector(std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw));
        const double norm = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (norm > 0) {
          d.x /= norm;
          d.y /= norm;
          d.z /= norm;
        }
        RGBAImage::Pixel& out = output.pixel(column, row);
        const double theta = std::acos(std::clamp(d.z, -1.0, 1.0));
        if (!(theta <= lens.inputHalfFov)) {
          out = black;
          continue;
        }
        const double s = std::max(0.000000001, std::sin(theta));
        const double rs = lens.radius * theta / lens.inputHalfFov;
        const double sourceX = lens.centerX + rs * d.x / s;
        const double sourceY = lens.centerY + rs * d.y / s;
        if (!(sourceX >= lens.minX && sourceY >= lens.minY && sourceX < lens.maxX && sourceY < lens.maxY)) {
          out = black;
          continue;
        }
        out = source.sample(sourceX, sourceY);
      }
    }
  });
  return output;
}

}  // namespace qm
