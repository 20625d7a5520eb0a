#include "QuillmontApp/core/LivePreviewFrame.hpp"

#include "QuillmontApp/core/PreviewProjection.hpp"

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

}  // namespace qm
