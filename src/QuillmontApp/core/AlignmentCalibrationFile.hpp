#pragma once
// The stereo calibration files the alignment tools write beside the clip, in its folder
// "calibration": the record of a right-eye rotation measured in fisheye space, where it goes,
// writing it (atomically: exports read these files) and reading the angles back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "VADStereoAlignment/ManualEyeAlignment.hpp"
#include "VADStereoAlignment/StereoAlignmentCalibration.hpp"

namespace qm {

// An alignment file that cannot be used. The text is one sentence in the user's language that
// names the file and says what is wrong with it.
class AlignmentFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AlignmentCalibrationFile {
  // Largest file taken for a calibration.
  static constexpr std::uintmax_t kMaxBytes = 1 << 20;

  static constexpr const char* manualName = "manual_alignment_fisheye";
  static constexpr const char* manualSuffix = "_alignment_fisheye.json";
  static constexpr const char* automaticName = "vad_auto_rotation";
  static constexpr const char* automaticSuffix = "_auto_fisheye.json";

  // Version 1, left eye the reference, streams 0 and 1, no swap, plain texture orientations,
  // and one alignment (the angles, scale 1, the given field-of-view scale, no shifts) both as
  // the single alignment and as the fisheye-space one; the space is fisheye; no ERP alignment.
  static StereoAlignmentCalibration record(const std::string& name, double yawDeg, double pitchDeg, double rollDeg,
                                           double fovScale);

  // <clip's folder>/calibration/<clip's base name><suffix>.
  static std::filesystem::path location(const std::filesystem::path& inputPath, const std::string& suffix);

  // Pretty JSON with sorted keys, the folder created first; the file is replaced only once the
  // new one is complete. Throws JsonWriteError, std::system_error or filesystem_error.
  static void write(const std::filesystem::path& url, const StereoAlignmentCalibration& calibration);

  // The calibration in `file`. Throws AlignmentFileError when it is a folder or otherwise not a
  // readable file, is larger than kMaxBytes, is not a calibration in JSON or holds a number out
  // of range.
  static StereoAlignmentCalibration load(const std::filesystem::path& file);

  // The calibration at `path` (trimmed of surrounding blanks). None when the path is empty, the
  // file is missing, or load() refuses it.
  static std::optional<StereoAlignmentCalibration> read(const std::string& path);

  // The right eye's alignment of the calibration at `path`: the fisheye one, else the ERP one.
  // None as for read(), and when the file holds no usable alignment.
  static std::optional<ManualEyeAlignment> readRightEyeAlignment(const std::string& path);
};

}  // namespace qm
