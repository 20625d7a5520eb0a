#pragma once
// Checks the telemetry's rolling-shutter calibration against the picture itself.
//
// refine() reads a short stretch of the left eye, re-projects every frame once for each
// candidate setting (readout time, strength, scan direction) with that setting's per-row
// correction, scores the row-wise residual motion of each candidate's frame sequence and keeps
// the lowest score. The best candidate replaces the telemetry's setting only when it beats the
// telemetry's own candidate by at least options.minImprovementPercent, or when that candidate
// has no score; either way the outcome is written into the visual fields of a copy of the
// calibration record, which is returned.
//
// The steps are public static functions so that each can be checked on its own; refine() is
// all the exporter calls. The render step is injectable: by default it is the OpenCL
// renderer's 'BGRA' path, one render at a time on the calling thread.
//
//   RollingShutterVisualCalibrator calibrator(openclRenderer);
//   auto report = calibrator.refine(clip, 1, timeline, 30.0f, 190.0, 180.0, telemetryReport,
//                                   std::nullopt, 1.0, RollingShutterScanDirection::topToBottom,
//                                   RollingShutterVisualCalibrationOptions(0, 2, 384, 384, 10, 2));

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "VADCore/PixelBuffer.hpp"
#include "VADStabilization/RollingShutterAutoCalibrationReport.hpp"
#include "VADStabilization/StabilizationQuaternion.hpp"
#include "VADStabilization/StabilizationTimeline.hpp"
#include "VAZAdovidiv/RollingShutterScanDirection.hpp"
#include "VAZAdovidiv/RollingShutterVisualCalibrationOptions.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderOptions.hpp"
#include "ZIRUzadided/FisheyeERPRollingShutterCorrection.hpp"

namespace qm {

class FisheyeERPOpenCLRenderer;

class RollingShutterVisualCalibrator {
 public:
  // One candidate setting; compared exactly.
  struct VisualCandidate {
    double readoutSeconds = 0;  // first to last sensor row, seconds
    double strength = 0;        // share of the per-row correction, 0...1
    RollingShutterScanDirection direction = RollingShutterScanDirection::topToBottom;
    bool operator==(const VisualCandidate&) const = default;
  };

  struct VisualCandidateScore {
    VisualCandidate candidate;
    double score = 0;  // row-flow score; lower is better
  };

  // 8-bit grey image, row after row from the top, no gap between rows.
  struct LumaFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> data;
  };

  // One decoded source frame of the analysis window.
  struct SourceFrame {
    std::int64_t frameIndex = 0;  // index on the stabilization timeline
    PixelBuffer pixelBuffer;      // 'BGRA'
  };

  // The telemetry's own setting, as refine() reads it from the incoming record.
  struct BaseSetting {
    std::optional<double> readoutSeconds;  // present only when finite and in (5e-5, 0.02]
    double strength = 0;                   // 0...1
    RollingShutterScanDirection direction = RollingShutterScanDirection::topToBottom;
  };

  // Renders `source` ('BGRA') into `destination` ('BGRA', the options' size) at (0, 0) with
  // the frame's correction and the optional per-row correction, no eye alignment. Throws on
  // failure; refine() passes the error on unchanged.
  using RenderStep = std::function<void(const PixelBuffer& source, PixelBuffer& destination,
                                        const FisheyeERPPixelRenderOptions& options,
                                        const StabilizationQuaternion& correction,
                                        const std::optional<FisheyeERPRollingShutterCorrection>& rollingShutter)>;

  // Makes its own OpenCL renderer on the preferred device; the renderer's error
  // (FisheyeERPOpenCLRendererError) passes on and no calibrator is made.
  RollingShutterVisualCalibrator();
  // Renders with the caller's renderer, which must outlive the calibrator. The exporter shares
  // its own renderer this way; the two never render at the same time.
  explicit RollingShutterVisualCalibrator(FisheyeERPOpenCLRenderer& renderer);
  // Renders with the given step (tests, other renderers). Throws std::invalid_argument for an
  // empty step.
  explicit RollingShutterVisualCalibrator(RenderStep render);
  // A renderer serves one render at a time, so a calibrator is not copied.
  RollingShutterVisualCalibrator(const RollingShutterVisualCalibrator&) = delete;
  RollingShutterVisualCalibrator& operator=(const RollingShutterVisualCalibrator&) = delete;
  RollingShutterVisualCalibrator(RollingShutterVisualCalibrator&&) noexcept = default;
  RollingShutterVisualCalibrator& operator=(RollingShutterVisualCalibrator&&) noexcept = default;
  ~RollingShutterVisualCalibrator();

  // The whole calibration; see the file comment. Throws what loadFrames, makeBGRA, the render
  // step and lumaFrame throw, and then returns nothing. Too few frames (fewer than 3) or no
  // valid score are not errors: the copy comes back with visualResidualApplied false and a
  // note saying why.
  RollingShutterAutoCalibrationReport refine(const std::filesystem::path& inputURL, int leftVideoTrackIndex,
                                             const StabilizationTimeline& timeline, float frameRate,
                                             double inputFovDeg, double outputFovDeg,
                                             const RollingShutterAutoCalibrationReport& currentReport,
                                             std::optional<double> fallbackReadoutSeconds, double fallbackStrength,
                                             RollingShutterScanDirection fallbackDirection,
                                             const RollingShutterVisualCalibrationOptions& options) const;

  // refine() after loading: the same steps on frames already decoded.
  RollingShutterAutoCalibrationReport refineFrames(const std::vector<SourceFrame>& frames,
                                                   const StabilizationTimeline& timeline, float frameRate,
                                                   double inputFovDeg, double outputFovDeg,
                                                   const RollingShutterAutoCalibrationReport& currentReport,
                                                   const BaseSetting& base,
                                                   const RollingShutterVisualCalibrationOptions& options) const;

  // Renders every frame once per candidate, in order, and scores each candidate's sequence.
  // Candidates without a finite score are left out.
  std::vector<VisualCandidateScore> scoreCandidates(const std::vector<SourceFrame>& frames,
                                                    const std::vector<VisualCandidate>& candidates,
                                                    const StabilizationTimeline& timeline, float frameRate,
                                                    double inputFovDeg, double outputFovDeg,
                                                    const RollingShutterVisualCalibrationOptions& options) const;

  // ---- Steps ----

  static constexpr const char* kNotEnoughFramesNote =
      "Visual rolling-shutter calibration skipped: not enough decoded frames.";
  static constexpr const char* kAllScoresInvalidNote =
      "Visual rolling-shutter calibration skipped: all candidate scores were invalid.";

  // Readout: the record's selectedReadoutSeconds, else the fallback; kept only when finite and
  // in (5e-5, 0.02] (a record value out of range is not replaced by the fallback). Strength:
  // the record's when finite, else the fallback, limited to 0...1 (NaN gives 1). Direction:
  // the record's raw value when it names one, else the fallback.
  static BaseSetting baseSetting(const RollingShutterAutoCalibrationReport& report,
                                 std::optional<double> fallbackReadoutSeconds, double fallbackStrength,
                                 RollingShutterScanDirection fallbackDirection);

  // Readouts b x {0.65, 0.8, 1, 1.2, 1.4} kept in (5e-5, 0.02] (or 3, 5, 7.5, 10 and 12.5 ms
  // without a base), strengths {0, base, 0.65, 0.85, 1}, both directions (base first); values
  // rounded to six decimals, duplicates merged; ordered by readout, then direction raw value,
  // then strength.
  static std::vector<VisualCandidate> buildCandidates(std::optional<double> baseReadoutSeconds, double baseStrength,
                                                      RollingShutterScanDirection baseDirection);

  // Each value rounded to six decimals (halves away from zero), duplicates merged, ascending.
  static std::vector<double> uniqueSorted(const std::vector<double>& values);

  // The per-row correction of one candidate at one frame: none at strength 1e-6 or below;
  // otherwise the timeline's corrections half a readout (in frames) before and after the
  // frame, the earlier one on the row read first; past the timeline's ends the correction path
  // is continued as the export does (rowCorrectionAt).
  static std::optional<FisheyeERPRollingShutterCorrection> rollingShutterCorrection(
      const VisualCandidate& candidate, const StabilizationTimeline& timeline, std::int64_t frameIndex,
      float frameRate);

  // Up to maxFramePairs + 1 'BGRA' frames of the window [startSeconds, startSeconds +
  // durationSeconds) of the video track at leftVideoTrackIndex (video tracks only, zero-based),
  // in decoding order; the frame index is the presentation time times max(frameRate, 1),
  // rounded half away from zero. Throws MediaError when the file does not open,
  // StabilizedSBSERPVideoExporterError missingVideoTrack for an index outside the video tracks
  // and readerFailed when decoding fails (the frames read so far are dropped).
  static std::vector<SourceFrame> loadFrames(const std::filesystem::path& inputURL, int leftVideoTrackIndex,
                                             float frameRate, const RollingShutterVisualCalibrationOptions& options);

  // A zero-filled 'BGRA' buffer; pixelBufferCreationFailed when the size is not possible.
  static PixelBuffer makeBGRA(int width, int height);

  // Luma (77 R + 150 G + 29 B) >> 8 of a 'BGRA' buffer; pixelBufferReadFailed for any other
  // format or an empty buffer.
  static LumaFrame lumaFrame(const PixelBuffer& buffer);

  // How unevenly horizontal bands of rows moved from `previous` to `current`: the spread of
  // the bands' best block-match shifts, plus the jumps between neighbouring bands, plus a
  // little of the matching error. Nothing when the sizes differ, the frames are too narrow or
  // fewer than 8 bands carry texture.
  static std::optional<double> pairRowFlowScore(const LumaFrame& previous, const LumaFrame& current);

  // Median of the present pair scores of consecutive frames; nothing with fewer than two
  // frames or no present pair score.
  static std::optional<double> rowFlowScore(const std::vector<LumaFrame>& frames);

  // Middle value (mean of the two middle values for an even count); `values` must not be empty.
  static double median(std::vector<double> values);

  // Steps after scoring: the best and the baseline score, the improvement, the acceptance and
  // the update of a copy of `report`. The baseline is the score of the base setting's own
  // candidate, searched with the base readout and strength rounded like the candidates.
  static RollingShutterAutoCalibrationReport applyScores(const RollingShutterAutoCalibrationReport& report,
                                                         const BaseSetting& base, std::size_t candidateCount,
                                                         std::size_t frameCount,
                                                         const std::vector<VisualCandidateScore>& scores,
                                                         const RollingShutterVisualCalibrationOptions& options);

 private:
  std::shared_ptr<FisheyeERPOpenCLRenderer> ownedRenderer_;
  RenderStep render_;
};

}  // namespace qm
