#include "QuillmontApp/core/LivePreviewFrame.hpp"

#include <cmath>

#include "QuillmontApp/core/PreviewProjection.hpp"

namespace qm {

std::optional<std::int64_t> livePreviewFrameIndex(double seconds, float frameRate) {
  const double rate = std::isnan(frameRate) ? 1.0 : std::max(static_cast<double>(frameRate), 1.0);
  const double position = std::round(seconds * rate);
  // 2^63 is exactly representable; anything at or beyond it (or not finite) has no index.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(position) || position >= kLimit || position < -kLimit) return std::nullopt;
  return static_cast<std::int64_t>(position);
}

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

}  // namespace qm
