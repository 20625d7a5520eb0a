#pragma once
// What a stabilized export read and wrote, with which settings, and how well the
// stabilization did. Written beside the movie as "<name>.report.json".

#include <cstdint>
#include <optional>
#include <string>

#include "VADCore/Json.hpp"
#include "VADStabilization/RollingShutterAutoCalibrationReport.hpp"
#include "VADStabilization/StabilizationQualityReport.hpp"
#include "VAZAdovidiv/RollingShutterScanDirection.hpp"
#include "VAZAdovidiv/StabilizedERPOutputPacking.hpp"
#include "VAZAdovidiv/StabilizedSBSERPRenderBackend.hpp"
#include "VAZAdovidiv/StereoVideoCodec.hpp"

namespace qm {

struct StabilizedSBSERPVideoReport {
  std::string inputPath;
  std::string outputPath;
  int leftVideoTrackIndex = 0;
  int rightVideoTrackIndex = 0;
  int outputWidthPerEye = 0;
  int outputHeightPerEye = 0;
  int outputWidth = 0;   // the encoded frame (both eyes when side by side)
  int outputHeight = 0;
  double inputFovDeg = 0;
  double outputFovDeg = 0;
  StereoVideoCodec codec = StereoVideoCodec::hevc;
  StabilizedERPOutputPacking outputPacking = StabilizedERPOutputPacking::sbs;
  bool hevcMain10Requested = false;
  float nominalFrameRate = 0;  // of the left eye's track
  std::int64_t writtenFrameCount = 0;
  double durationSeconds = 0;
  std::int64_t timelineSampleCount = 0;
  double smoothingWindowSeconds = 0;
  double maxCorrectionDeg = 0;
  double maxAppliedCorrectionDeg = 0;
  StabilizedSBSERPRenderBackend renderBackend = StabilizedSBSERPRenderBackend::cpu;  // never automatic
  std::string renderPixelFormat;  // renderPixelFormatName of the render buffers
  StabilizationQualityReport stabilizationQuality;
  bool calibrationApplied = false;
  bool includeAudioRequested = false;
  bool audioIncluded = false;  // the movie holds audio
  std::optional<std::string> audioOmittedReason;  // why not, when it was asked for
  // Set when the clip's sound is cut short before the movie's end: where, in the clip's time,
  // the clip's whole sound ends (inside the movie: its sound ends there; before the movie's
  // start: it has none, audioIncluded is false).
  std::optional<double> audioEndSeconds;
  std::int64_t sourceAudioTrackCount = 0;
  std::int64_t writtenAudioSampleCount = 0;
  bool rollingShutterCorrectionEnabled = false;
  bool rollingShutterVisualCalibrationEnabled = false;
  bool rollingShutterApplied = false;
  std::optional<double> rollingShutterReadoutSeconds;
  double rollingShutterStrength = 0;
  RollingShutterScanDirection rollingShutterScanDirection = RollingShutterScanDirection::topToBottom;
  std::optional<RollingShutterAutoCalibrationReport> rollingShutterAutoCalibration;
  std::string note;

  bool operator==(const StabilizedSBSERPVideoReport&) const = default;

  // Absent optionals leave their keys out.
  Json toJson() const;
  // Every other key is required; unknown keys are ignored. Throws JsonDecodeError.
  static StabilizedSBSERPVideoReport fromJson(const Json& json);
};

}  // namespace qm
