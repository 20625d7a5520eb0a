#include "QuillmontApp/core/LivePreviewFrame.hpp"

#include "QuillmontApp/core/PreviewProjection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qm {

FisheyeERPPixelRenderOptions livePreviewRenderOptions(const StabSettings& settings) {
  const PreviewProjection projection = PreviewProjection::forSettings(settings);
  const bool lens = settings.lensDistortionEnabled;
  FisheyeERPPixelRenderOptions o;
  o.outputWidth = kLivePreviewSize;
  o.outputHeight = kLivePreviewSize;
  o.inputFovDeg = settings.inputFovDeg;
  o.outputFovDeg = projection.fovDeg;
  o.centerXOffsetNormalized = 0;
  o.centerYOffsetNormalized = 0;
  o.distortionK1 = lens ? settings.distortionK1 : 0.0;
  o.distortionK2 = lens ? settings.distortionK2 : 0.0;
  o.distortionK3 = lens ? settings.distortionK3 : 0.0;
  o.distortionK4 = lens ? settings.distortionK4 : 0.0;
  o.projectionKind = projection.projection;
  return o;
}

DecodedFrameSize decodedFrameSize(int width, int height, int largestSide) {
  const int longer = std::max(width, height);
  if (largestSide <= 0 || width <= 0 || height <= 0 || longer <= largestSide) return {};
  const auto even = [](std::int64_t side) { return std::max(static_cast<int>(side / 2 * 2), 2); };
  if (std::int64_t{longer} * 2 <= std::int64_t{largestSide} * 3)
    return {even(std::int64_t{width} * 2 / 3), even(std::int64_t{height} * 2 / 3)};
  const int factor = (longer + largestSide - 1) / largestSide;
  return {even(width / factor), even(height / factor)};
}

}  // namespace qm
