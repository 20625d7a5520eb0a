#pragma once
// Turns the decoded telemetry of one clip into its stabilization timeline.
//
// One orientation sample per usable telemetry packet of the track with the most fused
// quaternions, sample i standing for video frame i. A telemetry sample's frame messages stand
// for its frames in order, one each, from the sample's start on. Where the telemetry leaves a
// frame without an orientation (its samples' own times leave more than half a frame uncovered
// by their messages, or a message of a sample holds no orientation), every later sample would
// stand for a frame it was not recorded for: the timeline ends before the first such gap and
// records it. Reports without sample times are taken as they come. Per sample a
// target by mode (smooth: windowed average, locked: clip average,
// level: horizon-locked with the committed yaw follow) and the correcting rotation the
// renderers apply. Stateless: each call is independent and may run on any thread.
//
// Windows given in seconds become frame counts by rounding their product with the frame
// rate. A NaN product counts as the smallest window; any product is clamped to the clip's
// length first, so an infinite or huge setting never reaches an integer conversion and gives
// the same result as the largest window that can matter.
//
// The steps of the build are public static functions so that they can be checked one by
// one; callers only need build().

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OSVIMU/DJIFrameIMUPacket.hpp"
#include "OSVIMU/IMUExtractionReport.hpp"
#include "VADStabilization/StabilizationOrientationSample.hpp"
#include "VADStabilization/StabilizationQuaternion.hpp"
#include "VADStabilization/StabilizationQuaternionBasis.hpp"
#include "VADStabilization/StabilizationTelemetryGap.hpp"
#include "VADStabilization/StabilizationTimeline.hpp"
#include "VADStabilization/StabilizationTimelineOptions.hpp"

namespace qm {

class StabilizationTimelineBuilderError : public std::runtime_error {
 public:
  // noFusedQuaternionSamples: no packet gives an orientation. firstFrameWithoutOrientation: the
  // telemetry's first frame has none (its message holds no orientation), so no frame can be
  // stabilized; the text is the gap's refusal, which names the sample.
  enum class Kind { noFusedQuaternionSamples, firstFrameWithoutOrientation };

  explicit StabilizationTimelineBuilderError(Kind kind);
  StabilizationTimelineBuilderError(Kind kind, const std::string& description);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class StabilizationTimelineBuilder {
 public:
  using Vector3 = StabilizationQuaternion::Vector3;

  static constexpr const char* kNote =
      "MVP timeline uses per-frame fused quaternion candidates as frame-center orientation. The verified "
      "DJI-to-render quaternion basis is dji-neg-y-up-x-left, which maps DJI metadata axes so pitch/roll lock "
      "the visual horizon instead of coupling into a screen-diagonal drift. Render correction preserves the "
      "previous yaw twist direction. levelReference=quaternion uses the current hybrid tilt path by default; "
      "levelReference=gravity uses smoothed metadata gravity for tilt only while keeping yaw follow. Gravity "
      "assist keeps quaternion as the primary horizon chain and applies only a gated low-frequency tilt bias "
      "when accelerometer magnitude, direction continuity, and quaternion agreement pass confidence checks. "
      "stabilizationYawAnchorDeg applies a final hemisphere extrinsic correction around render Y before the "
      "quaternion is passed to the renderer: qFinal = E^-1 * q * E. smooth mode follows a moving average "
      "target; locked mode holds one clip-average target; level mode locks pitch/roll to the horizon while yaw "
      "follows only after the heading exceeds the commit threshold and remains stable for the hold window. "
      "correction(atFramePosition:) provides sub-frame correction interpolation for the Metal rolling-shutter "
      "row pass.";

  struct YawTarget {
    double yawRadians = 0.0;
    bool committed = false;
  };

  struct GravityAssistTarget {
    Vector3 worldUpInCamera;  // unit estimate of world up in render axes
    double confidence = 0.0;  // in (0.001, 1]
  };

  // Builds the timeline. The options are repaired first (StabilizationTimelineOptions::
  // repaired()). A frame rate below 1, NaN or infinite counts as 1. Throws
  // StabilizationTimelineBuilderError(noFusedQuaternionSamples) when no packet gives an
  // orientation, and (firstFrameWithoutOrientation) when packets do but the telemetry's first
  // frame has none.
  StabilizationTimeline build(const IMUExtractionReport& report, float frameRate,
                              const StabilizationTimelineOptions& options) const;

  // --- Steps of the build -------------------------------------------------------------

  // The track with the most fused quaternions; the earlier one wins a tie.
  static const IMUTrackExtraction* bestPacketTrack(const IMUExtractionReport& report);

  // The orientation samples of the sorted packets, in order. A packet gives one when it has a
  // fused quaternion, else the middle quaternion of a non-empty window; it is mapped by `basis`.
  //
  // Where its telemetry sample's start is known, the sample's messages stand for the frames of
  // its duration in order (framesOfMessages): message m of n (m from 0) stands for frame
  // m * frames / n after the sample's start, so that with as many frames as messages each has a
  // frame of its own, and with fewer frames neighbouring messages share one, whose orientation
  // sample is the first of them that gives one (one orientation sample per frame). The sample
  // takes the frames from its own index on: its orientation samples get those frame indices,
  // and the samples after it one more per extra frame. A frame of such a sample none of whose
  // messages gives an orientation (packets without one, or frame messages with no packet, seen
  // as a skipped packetIndexWithinSample or from sampleFrameMessageCount) ends the list there:
  // every later sample would stand for the wrong frame.
  //
  // Without a known start a sample's packets all get its index (shifted by the extra frames of
  // earlier samples), and those without an orientation are passed over.
  struct OrientationSamples {
    std::vector<StabilizationOrientationSample> samples;
    // Per sample: the time of the frame it stands for, when its telemetry sample's start is known.
    std::vector<std::optional<double>> frameTimes;
    struct Missing {
      double sampleSeconds = 0;  // start of the telemetry sample
      double frameSeconds = 0;   // the frame its message without orientation stands for
    };
    // The frame message that ended the list.
    std::optional<Missing> withoutOrientation;
  };
  // How many frames the `messages` frame messages of a telemetry sample lasting
  // `durationSeconds` stand for: one per whole frame of its duration (rounded to the nearest,
  // at least one), but no more than there are messages. Without a duration, one per message.
  static std::int64_t framesOfMessages(std::int64_t messages, std::optional<double> durationSeconds, double frameRate);
  static OrientationSamples orientationSamples(const std::vector<const DJIFrameIMUPacket*>& sortedPackets,
                                               StabilizationQuaternionBasis basis, double frameRate);

  struct TelemetryGapAt {
    std::size_t position = 0;  // of the first sample after the gap
    StabilizationTelemetryGap gap;
  };
  // The first gap among samples in order, given the times of the frames they stand for (none
  // where unknown): two neighbours more than 1.5 frames apart at `frameRate`, which leave more
  // than half a frame between the end of the earlier one's frame and the later one. The gap runs
  // from one frame after the earlier sample to the later one. None when the times are whole or
  // unknown.
  static std::optional<TelemetryGapAt> firstTelemetryGap(const std::vector<std::optional<double>>& frameTimes,
                                                         double frameRate);
  // Where the samples end: at the first gap in their frame times, or else at the frame message
  // without orientation that ended them (that frame is the gap). None when they are whole.
  static std::optional<TelemetryGapAt> firstOrientationGap(const OrientationSamples& samples, double frameRate);
  // Sum of the quaternions flipped into the reference's hemisphere, normalized; an empty
  // list gives the reference unchanged.
  // The list is [begin, end).
  static StabilizationQuaternion averageQuaternion(const StabilizationQuaternion* begin,
                                                   const StabilizationQuaternion* end,
                                                   const StabilizationQuaternion& reference);

  // Yaw targets.
  static double wrapAngle(double radians);
  static std::vector<double> unwrapAngles(const std::vector<double>& angles);
  static std::vector<double> centeredMovingAverage(const std::vector<double>& values, std::int64_t halfWindow);
  static std::vector<YawTarget> buildYawTargets(const std::vector<StabilizationQuaternion>& orientations,
                                                float frameRate, const StabilizationTimelineOptions& options);
  static std::vector<YawTarget> buildSmoothYawTargets(const std::vector<StabilizationQuaternion>& orientations,
                                                      float frameRate, const StabilizationTimelineOptions& options);

  // Gravity.
  static std::vector<std::optional<StabilizationQuaternion>> buildGravityTilts(
      const std::vector<StabilizationOrientationSample>& samples, float frameRate,
      const StabilizationTimelineOptions& options);
  static std::vector<double> buildGravityDirectionConfidence(
      const std::vector<StabilizationOrientationSample>& samples,
      const std::vector<std::optional<Vector3>>& gravityDirections, double frameRate);
  static std::vector<std::optional<GravityAssistTarget>> buildGravityAssistTargets(
      const std::vector<StabilizationOrientationSample>& samples, float frameRate,
      const StabilizationTimelineOptions& options);
  static StabilizationQuaternion applyGravityAssist(const StabilizationQuaternion& correction,
                                                    const std::optional<GravityAssistTarget>& target,
                                                    const StabilizationTimelineOptions& options);

  // Correction composition.
  static StabilizationQuaternion renderCorrection(const StabilizationQuaternion& current,
                                                  const StabilizationQuaternion& target,
                                                  const std::optional<StabilizationQuaternion>& gravityTilt,
                                                  const StabilizationTimelineOptions& options);
  static StabilizationQuaternion composeCorrection(const StabilizationQuaternion& tilt,
                                                   const StabilizationQuaternion& yaw, StabilizationTiltOrder order);
  static StabilizationQuaternion applyHorizonTrim(const StabilizationQuaternion& correction,
                                                  const StabilizationTimelineOptions& options);
  static StabilizationQuaternion applyOutputYawAnchor(const StabilizationQuaternion& correction,
                                                      double anchorRadians);
  static StabilizationQuaternion anchored(const StabilizationQuaternion& correction,
                                          const StabilizationQuaternion& anchor);
  static StabilizationQuaternion applyStabilizationYawAnchor(const StabilizationQuaternion& correction,
                                                             const StabilizationTimelineOptions& options);

  // A window in seconds as a frame count: round(seconds * frameRate * factor), halves away
  // from zero, NaN as `minimum`, clamped into [minimum, maximum].
  static std::int64_t framesFromSeconds(double seconds, double frameRate, double factor, std::int64_t minimum,
                                        std::int64_t maximum);
};

}  // namespace qm
