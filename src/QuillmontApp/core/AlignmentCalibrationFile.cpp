#include "QuillmontApp/core/AlignmentCalibrationFile.hpp"

#include <system_error>

#include "QuillmontApp/core/LocalizedText.hpp"
#include "VADCore/AtomicFile.hpp"
#include "VADCore/Json.hpp"
#include "VADStereoAlignment/AlignmentImageTransform.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// "The alignment file <path> <what is wrong>", in the user's language.
AlignmentFileError fileError(const fs::path& file, const std::string& zh, const std::string& en) {
  return AlignmentFileError(
      localizedText("对齐文件 " + file.string() + " " + zh, "The alignment file " + file.string() + " " + en));
}

AlignmentFileError notAlignmentJson(const fs::path& file) {
  return fileError(file, "不是有效的对齐 JSON。", "is not valid alignment JSON.");
}

AlignmentFileError notReadable(const fs::path& file) {
  return fileError(file, "不是可读取的文件。", "is not a readable file.");
}

AlignmentFileError notACalibration(const fs::path& file, const JsonDecodeError& error) {
  const std::string& key = error.key();
  switch (error.reason()) {
    case JsonDecodeError::Reason::syntax:
      return notAlignmentJson(file);
    case JsonDecodeError::Reason::numberOutOfRange:
      if (key.empty()) return fileError(file, "中有数值超出范围。", "holds a number out of range.");
      return fileError(file, "中 " + key + " 的数值超出范围。", "holds a value out of range for " + key + ".");
    case JsonDecodeError::Reason::shape:
      break;
  }
  return fileError(file, "不是有效的对齐 JSON：" + key + " 缺失或取值无效。",
                   "is not valid alignment JSON: " + key + " is missing or not a valid value.");
}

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

StereoAlignmentCalibration AlignmentCalibrationFile::load(const fs::path& file) {
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (fs::is_directory(status)) throw fileError(file, "是文件夹，不是文件。", "is a folder, not a file.");
  if (error || !fs::is_regular_file(status)) throw notReadable(file);
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) throw notReadable(file);
  if (size > kMaxBytes)
    throw fileError(file, "大于 1 MiB，不是对齐 JSON。", "is larger than 1 MiB, too large for alignment JSON.");
  std::string text;
  try {
    text = readWholeFile(file);
  } catch (const std::exception&) {
    throw notReadable(file);
  }
  try {
    const Json json = parseJson(text);
    if (!json.is_object()) throw notAlignmentJson(file);
    return StereoAlignmentCalibration::fromJson(json);
  } catch (const JsonDecodeError& decodeError) {
    throw notACalibration(file, decodeError);
  }
}

std::optional<StereoAlignmentCalibration> AlignmentCalibrationFile::read(const std::string& path) {
  const std::string file = trimmed(path);
  if (file.empty()) return std::nullopt;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(file, error))) return std::nullopt;
  try {
    return load(file);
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
