#pragma once
// How the output mode looks when a single eye is previewed: the projection and the output
// field of view. The live preview and the alignment editor's eye renders both show an eye the
// way the chosen export will show it:
//
//   stabilizedSbsERP, stabilizedMVHEVCERP  equirectangular,    the settings' output FOV
//   stabilizedDualFisheye                  equidistant fisheye, 180 degrees
//   resolvePanoMapPackage                  equidistant fisheye, the settings' input FOV

#include "QuillmontApp/core/StabSettings.hpp"
#include "ZIRUzadided/OutputProjectionKind.hpp"

namespace qm {

struct PreviewProjection {
  OutputProjectionKind projection = OutputProjectionKind::equirectangular;
  double fovDeg = 180;

  static PreviewProjection forSettings(const StabSettings& settings);
};

}  // namespace qm
