#pragma once
// The one record of the user's processing settings: stabilization behaviour, lens model,
// output size and field of view, rolling-shutter correction, residual de-warp, output format,
// codec and bit rate. The model holds one live copy; every queued job takes its own copy.
//
// The defaults below are the record's own: a record made without arguments has exactly them.
// The list of fields with their JSON keys is written once, in visitFields(), and drives the
// encoder, the strict decoder and the tests.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuillmontApp/core/OutputMode.hpp"
#include "QuillmontApp/core/StabilizationMode.hpp"
#include "VADCore/Json.hpp"
#include "VAZAdovidiv/RollingShutterScanDirection.hpp"
#include "VAZAdovidiv/StereoVideoCodec.hpp"

namespace qm {

struct StabSettings {
  StabilizationMode mode = StabilizationMode::follow;
  double strength = 2.0;  // follow mode: smoothing window in seconds (at least 0.5 when used)
  double maxCorrectionDeg = 45.0;
  std::int64_t widthPerEye = 4096;   // one of kEyeWidths after start-up
  std::int64_t heightPerEye = 4096;  // equal to widthPerEye after start-up
  double inputFovDeg = 207.682869121;
  bool lensDistortionEnabled = true;  // false: ideal equidistant lens (k1..k4 taken as 0)
  double distortionK1 = 0.063054046599;
  double distortionK2 = 0.003034146878;
  double distortionK3 = -0.004623015478;
  double distortionK4 = -0.00051651765;
  double outputFovDeg = 180.0;
  double yawAnchorDeg = 0.0;
  double yawDeadbandDeg = 3.0;
  double yawCommitThresholdDeg = 4.0;
  double yawHoldSeconds = 0.1;
  double yawFollowRateDegPerSec = 60.0;
  double yawFollowAccelerationDegPerSec2 = 180.0;
  bool continuousYaw = false;
  bool pitchFollowEnabled = false;
  bool rollFollowEnabled = false;
  double pitchFollowThresholdDeg = 10.0;
  double rollFollowThresholdDeg = 10.0;
  bool residualDewarp = false;
  double residualGrid = 20.0;  // made a whole grid size by the export job
  double residualSmoothingFrames = 15.0;
  double residualStrength = 1.0;
  double horizonPitchTrimDeg = 0.0;
  double horizonRollTrimDeg = 0.0;
  double gravityAssistStrength = 0.0;  // 0: off
  double gravityAssistSmoothingSeconds = 4.0;
  double gravityAssistMaxCorrectionDeg = 4.0;
  bool includeAudio = true;
  bool rollingShutter = true;
  double rollingShutterReadoutMs = 0.0;  // 0: automatic
  double rollingShutterStrength = 1.0;
  RollingShutterScanDirection rollingShutterScanDirection = RollingShutterScanDirection::topToBottom;
  bool rollingShutterVisualCalibration = true;
  std::string alignmentPath;  // stereo alignment JSON file; empty: none; emptied at start-up
  OutputMode outputMode = OutputMode::stabilizedSbsERP;
  std::int64_t panoMapKeyframeStep = 1;
  StereoVideoCodec codec = StereoVideoCodec::hevcMain10;
  double bitrateMbps = 200.0;  // not used with ProRes

  // The output eye widths the program offers.
  static constexpr std::array<std::int64_t, 3> kEyeWidths{4096, 4320, 5760};

  bool operator==(const StabSettings&) const = default;

  // Calls visitor(key, field) for every field in declaration order; the key is the field's
  // name. Works on const and non-const records alike.
  template <typename Self, typename Visitor>
  static void visitFields(Self& s, Visitor&& v) {
    v("mode", s.mode);
    v("strength", s.strength);
    v("maxCorrectionDeg", s.maxCorrectionDeg);
    v("widthPerEye", s.widthPerEye);
    v("heightPerEye", s.heightPerEye);
    v("inputFovDeg", s.inputFovDeg);
    v("lensDistortionEnabled", s.lensDistortionEnabled);
    v("distortionK1", s.distortionK1);
    v("distortionK2", s.distortionK2);
    v("distortionK3", s.distortionK3);
    v("distortionK4", s.distortionK4);
    v("outputFovDeg", s.outputFovDeg);
    v("yawAnchorDeg", s.yawAnchorDeg);
    v("yawDeadbandDeg", s.yawDeadbandDeg);
    v("yawCommitThresholdDeg", s.yawCommitThresholdDeg);
    v("yawHoldSeconds", s.yawHoldSeconds);
    v("yawFollowRateDegPerSec", s.yawFollowRateDegPerSec);
    v("yawFollowAccelerationDegPerSec2", s.yawFollowAccelerationDegPerSec2);
    v("continuousYaw", s.continuousYaw);
    v("pitchFollowEnabled", s.pitchFollowEnabled);
    v("rollFollowEnabled", s.rollFollowEnabled);
    v("pitchFollowThresholdDeg", s.pitchFollowThresholdDeg);
    v("rollFollowThresholdDeg", s.rollFollowThresholdDeg);
    v("residualDewarp", s.residualDewarp);
    v("residualGrid", s.residualGrid);
    v("residualSmoothingFrames", s.residualSmoothingFrames);
    v("residualStrength", s.residualStrength);
    v("horizonPitchTrimDeg", s.horizonPitchTrimDeg);
    v("horizonRollTrimDeg", s.horizonRollTrimDeg);
    v("gravityAssistStrength", s.gravityAssistStrength);
    v("gravityAssistSmoothingSeconds", s.gravityAssistSmoothingSeconds);
    v("gravityAssistMaxCorrectionDeg", s.gravityAssistMaxCorrectionDeg);
    v("includeAudio", s.includeAudio);
    v("rollingShutter", s.rollingShutter);
    v("rollingShutterReadoutMs", s.rollingShutterReadoutMs);
    v("rollingShutterStrength", s.rollingShutterStrength);
    v("rollingShutterScanDirection", s.rollingShutterScanDirection);
    v("rollingShutterVisualCalibration", s.rollingShutterVisualCalibration);
    v("alignmentPath", s.alignmentPath);
    v("outputMode", s.outputMode);
    v("panoMapKeyframeStep", s.panoMapKeyframeStep);
    v("codec", s.codec);
    v("bitrateMbps", s.bitrateMbps);
  }

  // All fields; throws JsonWriteError when a number is not finite.
  Json toJson() const;
  // Strict: every key required, exact types, known enumeration texts; else JsonDecodeError.
  static StabSettings fromJson(const Json& j);

  // The stored document: compact JSON. nullopt when the record cannot be written (a NaN or
  // infinite number), so the caller keeps the earlier document.
  std::optional<std::string> storedDocument() const;
  // nullopt for no JSON, a missing key, a wrong type or an unknown enumeration text.
  static std::optional<StabSettings> fromStoredDocument(std::string_view document);

  // The start-up corrections of a loaded record: no alignment file carried over from an
  // earlier run, the eye width snapped to one of kEyeWidths (else 4096), the height equal to it.
  StabSettings correctedForStartUp() const;
};

}  // namespace qm
