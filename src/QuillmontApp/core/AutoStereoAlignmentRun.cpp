#include "QuillmontApp/core/AutoStereoAlignmentRun.hpp"

#include "QuillmontApp/core/AlignmentCalibrationFile.hpp"
#include "QuillmontApp/core/AlignmentEyePictures.hpp"
#include "QuillmontApp/core/LocalizedText.hpp"
#include "VADCore/NumberText.hpp"

namespace qm {
namespace {

// Removes the two pictures when the run ends, however it ends.
struct RemovePicturesOnExit {
  const RawEyePictures& eyes;
  ~RemovePicturesOnExit() { eyes.remove(); }
};

}  // namespace

AutoAlignmentError::AutoAlignmentError() : std::runtime_error("rotation solve failed (insufficient correspondences)") {}

StereoRotationSolver::LensModel AutoStereoAlignmentRun::lensModel(const StabSettings& settings) {
  StereoRotationSolver::LensModel lens;
  lens.fovDeg = settings.inputFovDeg;
  if (settings.lensDistortionEnabled) {
    lens.k1 = settings.distortionK1;
    lens.k2 = settings.distortionK2;
    lens.k3 = settings.distortionK3;
    lens.k4 = settings.distortionK4;
  }
  return lens;
}

std::string AutoStereoAlignmentRun::summaryText(const StereoRotationSolver::Result& r) {
  const std::string yaw = fixedTextForDisplay(r.yawDeg, 2);
  const std::string pitch = fixedTextForDisplay(r.pitchDeg, 2);
  const std::string roll = fixedTextForDisplay(r.rollDeg, 2);
  const std::string inliers = std::to_string(r.inlierCount);
  const std::string total = std::to_string(r.totalCount);
  const std::string rms = fixedTextForDisplay(r.rmsResidualDeg, 3);
  return localizedText("自动对齐(射线解算):yaw=" + yaw + "° pitch=" + pitch + "° roll=" + roll + "° · 内点 " + inliers +
                           "/" + total + " · 残差 " + rms + "° → 已写入,可导出 .ilpd",
                       "Auto-align (ray solve): yaw=" + yaw + "° pitch=" + pitch + "° roll=" + roll + "° · inliers " +
                           inliers + "/" + total + " · rms " + rms + "°");
}

AutoStereoAlignmentRun AutoStereoAlignmentRun::computeAutoAlignment(const std::filesystem::path& inputPath, double timeSeconds,
                                                       const StereoRotationSolver::LensModel& lens,
                                                       std::optional<std::uint64_t> seed) {
  const RawEyePictures eyes = extractEyePictures(inputPath, timeSeconds, "vad_autoalign_L_", "vad_autoalign_R_");
  const RemovePicturesOnExit removal{eyes};
  const std::optional<StereoRotationSolver::Result> result =
      StereoRotationSolver::solve(eyes.left, eyes.right, lens, seed);
  if (!result) throw AutoAlignmentError();
  AutoStereoAlignmentRun run;
  run.calibration = AlignmentCalibrationFile::record(AlignmentCalibrationFile::automaticName, result->yawDeg,
                                                     result->pitchDeg, result->rollDeg, 1.0);
  run.statusText = summaryText(*result);
  return run;
}

}  // namespace qm
