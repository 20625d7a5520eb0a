#pragma once
// The decisions a stabilized export makes before and around its frame loop, as plain
// functions of their inputs: the time window and frame budget, the render backend, the
// rolling-shutter decision (with the optional visual refinement behind a callback), the
// per-frame rolling-shutter row correction, the residual grid of a frame, and the closing
// note. StabilizedSBSERPVideoExporter strings them together.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VADCore/PixelBuffer.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaTime.hpp"
#include "VADStabilization/RollingShutterAutoCalibrationReport.hpp"
#include "VADStabilization/StabilizationTimeline.hpp"
#include "VAZAdovidiv/ResidualWarpGrids.hpp"
#include "VAZAdovidiv/RollingShutterScanDirection.hpp"
#include "VAZAdovidiv/StabilizedERPOutputPacking.hpp"
#include "VAZAdovidiv/StabilizedSBSERPRenderBackend.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoOptions.hpp"
#include "ZIRUzadided/FisheyeERPRollingShutterCorrection.hpp"

namespace qm {

// The stretch of the clip an export covers, and how many frames it expects.
struct StabilizedExportWindow {
  double start = 0;                     // seconds, never negative
  double duration = 0;                  // seconds, never negative
  double rate = 1;                      // the nominal frame rate, at least 1
  std::int64_t expectedFrameCount = 1;  // frame budget for progress, at least 1
  double startFramePosition = 0;        // timeline position of the first frame read
  // Set only when the export starts after 0 or has an end: [start, max(end, start)).
  std::optional<MediaTimeRange> readerTimeRange;
  // Subtracted from source times so that the movie starts at zero.
  MediaTime startTime{0, 600};

  // start: startSeconds, or 0 (negative and NaN give 0). duration: endSeconds - start (0 when
  // negative or NaN); without an end, the asset's duration - start when the start lies before a
  // finite duration, else 0. Expected frames: duration x rate rounded up, at most maxFrames, at
  // least 1. The start frame position is the number of the frame showing at startTime, where
  // the readers start (FrameGrid at the rate).
  static StabilizedExportWindow make(std::optional<double> startSeconds, std::optional<double> endSeconds,
                                     std::optional<std::int64_t> maxFrames, double assetDurationSeconds,
                                     float nominalFrameRate);
};

// Refuses, with std::invalid_argument, a window that holds no frame of an eye track: an empty
// one ("… is empty") or one in which an eye shows no frame ("… holds no video frame", see
// MediaTrackInfo::presentsDuring), where the export would write a movie without a picture. A
// window over the whole clip (no reader range) passes.
void checkWindowShowsVideo(const StabilizedExportWindow& window, const MediaTrackInfo& leftEye,
                           const MediaTrackInfo& rightEye);

// Whether the movie takes the clip's first audio track, and why not when it was asked for.
struct AudioDecision {
  bool included = false;
  std::optional<std::string> omittedReason;  // only when asked for and not included
  // The clip's sound is cut short before the window's end: where, in the clip's time, it ends
  // (inside the window: the movie's sound ends there; before it: the movie has none).
  std::optional<double> endSeconds;
};
// Included when asked for and the clip's first audio track (`firstAudio`, none without audio)
// plays during the window (MediaTrackInfo::presentsDuring over its reader range; a window over
// the whole clip always) and holds whole sound there: sound that a cut ends before the window
// is left out, saying so, and sound that it ends inside gives endSeconds.
AudioDecision decideAudio(bool requested, const std::optional<MediaTrackInfo>& firstAudio,
                          const StabilizedExportWindow& window);
// The decision after writing: audio that was included but gave the movie no packet is not there.
AudioDecision writtenAudio(const AudioDecision& decision, std::int64_t writtenAudioPackets);

// The backend that renders, never `automatic`:
//   'BGRA', automatic -> opencl when the OpenCL renderer exists, else cpu
//   'BGRA', opencl    -> opencl, or openclRendererUnavailable without the renderer
//   'BGRA', cpu       -> cpu
//   'RGhA', any       -> openclRendererUnavailable without the renderer
//   'RGhA', cpu       -> unsupportedRenderBackend (10-bit needs OpenCL)
//   'RGhA', automatic or opencl -> opencl
StabilizedSBSERPRenderBackend resolveRenderBackend(StabilizedSBSERPRenderBackend requested, PixelFormat pixelFormat,
                                                   bool openclRendererPresent);

// A manual readout counts only when present, finite and above 0; it is limited to 0.1 s.
std::optional<double> effectiveManualReadout(std::optional<double> readoutSeconds);

struct RollingShutterDecision {
  std::optional<double> readoutSeconds;
  double strength = 1;
  RollingShutterScanDirection direction = RollingShutterScanDirection::topToBottom;
  bool applied = false;  // the per-row correction runs: a readout, 2+ samples and a strength above 0
  // The calibration record as it stands after the decision (the report carries it).
  std::optional<RollingShutterAutoCalibrationReport> calibrationReport;
  bool visualCalibrationRan = false;  // the refinement was called (it may have failed)
};

// Runs the visual refinement for the decision and returns its record; it gets the manual
// readout (or none). Whatever it throws is caught and noted in the record.
using RollingShutterRefine = std::function<RollingShutterAutoCalibrationReport(std::optional<double> manualReadout)>;

// The gates, in order: correction enabled, visual calibration enabled, backend opencl, at least
// two timeline samples, a telemetry calibration record, its source not a manual override (else
// the record notes the skip), the OpenCL renderer present. Only when all pass is `refine`
// called.
RollingShutterDecision decideRollingShutter(const StabilizedSBSERPVideoOptions& options,
                                            StabilizedSBSERPRenderBackend backend, bool openclRendererPresent,
                                            const RollingShutterRefine& refine);

// The row correction of one frame: the timeline's corrections half a readout before and after
// the frame (in frames at the nominal rate, at least 1 fps), ordered by the scan direction.
// Past the timeline's ends the correction path is continued (rowCorrectionAt), not clamped.
// None unless the decision applies a readout.
std::optional<FisheyeERPRollingShutterCorrection> rollingCorrection(std::int64_t frameIndex,
                                                                    const RollingShutterDecision& decision,
                                                                    float nominalFrameRate,
                                                                    const StabilizationTimeline& timeline);

// The per-eye grids of the frame after `writtenFrames` frames: each eye's grid at that index,
// the last grid reused beyond the analysed frames. None when any eye has no grid at all, when
// the grids hold no eye, or when a grid does not hold gridSize x gridSize x 2 values: such a
// frame is not warped.
std::optional<std::vector<std::vector<float>>> residualGridsForFrame(const ResidualWarpGrids& grids,
                                                                     std::int64_t writtenFrames);

// Refuses, with std::invalid_argument naming the fault, grids that the warp could not apply:
// a grid size below 1, a grid without gridSize x gridSize x 2 values, a value that is not
// finite, or a strength that is not a finite single-precision number. Lists that are merely short (an eye with fewer
// frames, or none) are accepted; see residualGridsForFrame.
void checkResidualGrids(const ResidualWarpGrids& grids, double strength);

// Refuses, with StabilizedSBSERPVideoExporterError::readerFailed saying that the clip is
// damaged or cut short, a window that reaches past the whole frames of a clip cut short
// (MediaAsset::wholeUntil): the file lacks the frames from there on, or holds them only in
// part, and the telemetry that goes with them.
void checkClipIsWholeThroughWindow(const MediaAsset& asset, const StabilizedExportWindow& window);

// How many frames an export writes: the eye track's frames from the window's start position
// on (`trackFrameCount`; when that is 0, unknown, the window's own budget), at most the
// window's budget; 0 when maxFrames is 0 or below.
std::int64_t exportFrameCount(const StabilizedExportWindow& window, std::optional<std::int64_t> maxFrames,
                              std::int64_t trackFrameCount);

// Refuses, with std::invalid_argument giving both numbers, a timeline of fewer samples than
// `firstFrame` plus `frameCount` by more than one frame: the frames past its end would all
// reuse its last correction and shake as the input does. (A clip whose telemetry was cut short
// gives such a timeline.)
void checkTimelineCoversFrameSpan(std::size_t timelineSampleCount, std::int64_t firstFrame, std::int64_t frameCount);
// The same for the frames of an export window, from its start frame position.
void checkTimelineCoversFrames(std::size_t timelineSampleCount, const StabilizedExportWindow& window,
                               std::int64_t frameCount);

// Refuses, with std::invalid_argument naming the gap, an export that needs frames from the
// window's start frame position on (`frameCount` of them) past the telemetry gap that ended the
// timeline (StabilizationTimeline::isPastTelemetryGap): those frames have no sample of their own.
void checkFramesBeforeTelemetryGap(const StabilizationTimeline& timeline, const StabilizedExportWindow& window,
                                   std::int64_t frameCount);

// The closing note of the report.
std::string stabilizedExportNote(StabilizedERPOutputPacking packing, StabilizedSBSERPRenderBackend backend,
                                 const std::string& renderPixelFormatName, double averageInvalidPixelRatio);

}  // namespace qm
