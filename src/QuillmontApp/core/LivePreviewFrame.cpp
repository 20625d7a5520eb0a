#include "QuillmontApp/core/LivePreviewFrame.hpp"

#include "QuillmontApp/core/PreviewProjection.hpp"

#include <algorithm>
#include <cmath>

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
  const int factor = (longer + largestSide - 1) / largestSide;
  return {std::max(width / factor / 2 * 2, 2), std::max(height / factor / 2 * 2, 2)};
}

}  // namespace qm
