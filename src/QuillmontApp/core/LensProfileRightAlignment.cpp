#include "QuillmontApp/core/LensProfileRightAlignment.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "VADCore/AtomicFile.hpp"
#include "VADCore/Json.hpp"
#include "VADStereoAlignment/AlignmentImageTransform.hpp"
#include "VADStereoAlignment/StereoAlignmentCalibration.hpp"

namespace qm {
namespace {

constexpr std::uintmax_t kMaxAlignmentFileBytes = 1 << 20;

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<StereoAlignmentCalibration> readCalibration(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxAlignmentFileBytes) return std::nullopt;
  try {
    return StereoAlignmentCalibration::fromJson(parseJson(readWholeFile(path)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

ILPDExport::RightEyeAlignment lensProfileRightAlignment(const StabSettings& settings) {
  ILPDExport::RightEyeAlignment result;
  const auto calibration = readCalibration(trimmed(settings.alignmentPath));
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
