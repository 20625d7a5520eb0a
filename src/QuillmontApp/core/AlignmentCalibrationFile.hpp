#pragma once
// The stereo calibration files the alignment tools write beside the clip, in its folder
// "calibration": the record of a right-eye rotation measured in fisheye space, where it goes,
// writing it (atomically: exports read these files) and reading the angles back.

#include <filesystem>
#include <optional>
#include <string>

#include "VADStereoAlignment/ManualEyeAlignment.hpp"
#include "VADStereoAlignment/StereoAlignmentCalibration.hpp"

namespace qm {

struct AlignmentCalibrationFile {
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

  // The calibration at `path` (trimmed of surrounding blanks). None when the path is empty, the
  // file is missing, unreadable, larger than 1 MiB or not a calibration.
  static std::optional<StereoAlignmentCalibration> read(const std::string& path);

  // The right eye's alignment of the calibration at `path`: the fisheye one, else the ERP one.
  // None as for read(), and when the file holds no usable alignment.
  static std::optional<ManualEyeAlignment> readRightEyeAlignment(const std::string& path);
};

}  // namespace qm
