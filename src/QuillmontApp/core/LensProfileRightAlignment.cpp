#include "QuillmontApp/core/LensProfileRightAlignment.hpp"

#include <optional>

#include "QuillmontApp/core/AlignmentCalibrationFile.hpp"
#include "VADStereoAlignment/AlignmentImageTransform.hpp"
#include "VADStereoAlignment/StereoAlignmentCalibration.hpp"

namespace qm {

ILPDExport::RightEyeAlignment lensProfileRightAlignment(const StabSettings& settings) {
  ILPDExport::RightEyeAlignment result;
  const auto calibration = AlignmentCalibrationFile::read(settings.alignmentPath);
  if (!calibration) return result;
  auto alignment = AlignmentImageTransform::rightEyeAlignment(calibration, AlignmentSpace::fisheye);
  if (!alignment) alignment = AlignmentImageTransform::rightEyeAlignment(calibration, AlignmentSpace::erp);
  if (!alignment) return result;
  const double fov =
      calibration->alignmentSpace == AlignmentSpace::erp ? settings.outputFovDeg : settings.inputFovDeg;
  result.yawDeg = alignment->yawDeg == 0 ? alignment->translateXNormalized * fov : alignment->yawDeg;
  result.pitchDeg = alignment->pitchDeg == 0 ? alignment->translateYNormalized * fov : alignment->pitchDeg;
  result.rollDeg = alignment->rollDeg;
  result.fovScale = alignment->scale * alignment->fovScale;
  return result;
}

}  // namespace qm
