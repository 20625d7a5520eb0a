#include "QuillmontApp/core/AlignmentCalibrationFile.hpp"

#include <system_error>

#include "VADCore/AtomicFile.hpp"
#include "VADCore/Json.hpp"
#include "VADStereoAlignment/AlignmentImageTransform.hpp"

namespace qm {
namespace {

constexpr std::uintmax_t kMaxCalibrationBytes = 1 << 20;

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(first, last - first + 1);
}

}  // namespace

StereoAlignmentCalibration AlignmentCalibrationFile::record(const std::string& name, double yawDeg, double pitchDeg,
                                                            double rollDeg, double fovScale) {
  ManualEyeAlignment alignment;
  alignment.rollDeg = rollDeg;
  alignment.pitchDeg = pitchDeg;
  alignment.yawDeg = yawDeg;
  alignment.scale = 1.0;
  alignment.fovScale = fovScale;

  StereoAlignmentCalibration calibration;
  calibration.version = 1;
  calibration.name = name;
  calibration.referenceEye = StereoEye::left;
  calibration.leftStreamIndex = 0;
  calibration.rightStreamIndex = 1;
  calibration.swapEyes = false;
  calibration.rightEyeManualAlignment = alignment;
  calibration.alignmentSpace = AlignmentSpace::fisheye;
  calibration.fisheyeSpaceAlignment = alignment;
  calibration.erpSpaceAlignment.reset();
  calibration.rightToLeftOffsetNS = 0;
  return calibration;
}

std::filesystem::path AlignmentCalibrationFile::location(const std::filesystem::path& inputPath,
                                                         const std::string& suffix) {
  return inputPath.parent_path() / "calibration" / (inputPath.stem().string() + suffix);
}

void AlignmentCalibrationFile::write(const std::filesystem::path& url, const StereoAlignmentCalibration& calibration) {
  writeJsonFile(url, calibration.toJson(), true);
}

std::optional<StereoAlignmentCalibration> AlignmentCalibrationFile::read(const std::string& path) {
  const std::string file = trimmed(path);
  if (file.empty()) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kMaxCalibrationBytes) return std::nullopt;
  try {
    return StereoAlignmentCalibration::fromJson(parseJson(readWholeFile(file)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<ManualEyeAlignment> AlignmentCalibrationFile::readRightEyeAlignment(const std::string& path) {
  const std::optional<StereoAlignmentCalibration> calibration = read(path);
  if (!calibration) return std::nullopt;
  auto alignment = AlignmentImageTransform::rightEyeAlignment(calibration, AlignmentSpace::fisheye);
  if (!alignment) alignment = AlignmentImageTransform::rightEyeAlignment(calibration, AlignmentSpace::erp);
  return alignment;
}

}  // namespace qm
