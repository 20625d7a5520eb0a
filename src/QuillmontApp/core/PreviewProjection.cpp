#include "QuillmontApp/core/PreviewProjection.hpp"

namespace qm {

PreviewProjection PreviewProjection::forSettings(const StabSettings& settings) {
  switch (settings.outputMode) {
    case OutputMode::stabilizedDualFisheye:
      return {OutputProjectionKind::equidistantFisheye, 180.0};
    case OutputMode::resolvePanoMapPackage:
      return {OutputProjectionKind::equidistantFisheye, settings.inputFovDeg};
    case OutputMode::stabilizedSbsERP:
    case OutputMode::stabilizedMVHEVCERP:
      break;
  }
  return {OutputProjectionKind::equirectangular, settings.outputFovDeg};
}

}  // namespace qm
