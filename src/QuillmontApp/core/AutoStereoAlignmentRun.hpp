#pragma once
// The automatic stereo alignment of one clip at one time: both raw eyes are extracted to the
// private temporary folder, the ray solver measures the right eye's rotation relative to the
// left, and the result becomes the "vad_auto_rotation" calibration and a one-line summary in
// the user's language. Blocking; the application runs it on a worker.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "QuillmontApp/core/StabSettings.hpp"
#include "QuillmontApp/core/StereoRotationSolver.hpp"
#include "VADStereoAlignment/StereoAlignmentCalibration.hpp"

namespace qm {

// The solver found no rotation: "rotation solve failed (insufficient correspondences)".
class AutoAlignmentError : public std::runtime_error {
 public:
  AutoAlignmentError();
};

struct AutoStereoAlignmentRun {
  StereoAlignmentCalibration calibration;
  std::string statusText;

  // The settings' lens: its field of view, and its polynomial only when lens distortion is on.
  static StereoRotationSolver::LensModel lensModel(const StabSettings& settings);

  // The summary of a solve: angles with two decimals, the residual with three (a value that
  // rounds to zero without a minus sign), the counts.
  static std::string summaryText(const StereoRotationSolver::Result& result);

  // Extracts "vad_autoalign_L_…" and "vad_autoalign_R_…" (both removed again whatever
  // happens), solves, and builds the calibration. Throws the extraction's errors and
  // AutoAlignmentError. `seed` makes the solve repeatable.
  static AutoStereoAlignmentRun computeAutoAlignment(const std::filesystem::path& inputPath, double timeSeconds,
                                        const StereoRotationSolver::LensModel& lens,
                                        std::optional<std::uint64_t> seed = std::nullopt);
};

}  // namespace qm
