#include "VAZAdovidiv/StabilizedSBSERPExportSteps.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#include "VADCore/NumberText.hpp"
#include "VADMedia/FrameGrid.hpp"
#include "VADStabilization/RollingShutterCalibrationSource.hpp"
#include "VAZAdovidiv/RowCorrectionPath.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporterError.hpp"

namespace qm {

namespace {

// Frame counts and positions stay well inside exact doubles.
constexpr std::int64_t kMaxFrames = std::int64_t{1} << 50;
constexpr double kMaxAppliedReadoutSeconds = 0.1;

// The strength the row correction renders with: a non-finite one counts as 1, and it is
// limited to [0, 1]. At 0 the rows keep the frame's own rotation: nothing is corrected.
double usedStrength(double strength) { return std::isfinite(strength) ? std::clamp(strength, 0.0, 1.0) : 1.0; }

std::string visualSkipNote(const std::string& reason) { return "Visual rolling-shutter calibration skipped: " + reason; }

}  // namespace

StabilizedExportWindow StabilizedExportWindow::make(std::optional<double> startSeconds,
                                                    std::optional<double> endSeconds,
                                                    std::optional<std::int64_t> maxFrames, double assetDurationSeconds,
                                                    float nominalFrameRate) {
  StabilizedExportWindow w;
  const double start = startSeconds.value_or(0.0);
  w.start = start > 0.0 && std::isfinite(start) ? start : 0.0;
  if (endSeconds) {
    const double d = *endSeconds - w.start;
    w.duration = d > 0.0 ? d : 0.0;  // negative and NaN give 0
  } else if (std::isfinite(assetDurationSeconds) && w.start < assetDurationSeconds) {
    w.duration = assetDurationSeconds - w.start;
  }
  const double nominal = static_cast<double>(nominalFrameRate);
  w.rate = nominal > 1.0 ? nominal : 1.0;  // NaN gives 1

  const double frames = std::ceil(w.duration * w.rate);
  std::int64_t expected = roundClamped(frames, 0, kMaxFrames, kMaxFrames);
  if (maxFrames) expected = std::min(expected, *maxFrames);
  w.expectedFrameCount = std::max<std::int64_t>(expected, 1);

  if (w.start > 0.0 || endSeconds) {
    double end = endSeconds ? *endSeconds : assetDurationSeconds;
    if (!(end >= w.start)) end = w.start;
    w.readerTimeRange = MediaTimeRange::fromSeconds(w.start, end);
  }
  w.startTime = w.start > 0.0 ? MediaTime::fromSeconds(w.start, 600) : MediaTime{0, 600};
  // The readers start at startTime, with the frame showing there.
  w.startFramePosition = static_cast<double>(FrameGrid{w.rate}.frameShowingAt(w.startTime));
  return w;
}

void checkWindowShowsVideo(const StabilizedExportWindow& window, const MediaTrackInfo& leftEye,
                           const MediaTrackInfo& rightEye) {
  if (!window.readerTimeRange) return;
  const double end = window.start + window.duration;
  if (window.readerTimeRange->duration.value <= 0)
    throw std::invalid_argument("Nothing to export: the range from " + fixedText(window.start, 3) + " s to " +
                                fixedText(end, 3) + " s is empty");
  if (!leftEye.presentsDuring(*window.readerTimeRange) || !rightEye.presentsDuring(*window.readerTimeRange))
    throw std::invalid_argument("Nothing to export: " + noVideoFrameInRangeText(window.start, end));
}

AudioDecision decideAudio(bool requested, const std::optional<MediaTrackInfo>& firstAudio,
                          const StabilizedExportWindow& window) {
  if (!requested) return {};
  if (!firstAudio) return {false, "the clip has no audio track"};
  if (window.readerTimeRange && !firstAudio->presentsDuring(*window.readerTimeRange))
    return {false, "the clip's audio ends at " + fixedText(firstAudio->duration.seconds(), 3) +
                       " s, before the range starts at " + fixedText(window.start, 3) + " s"};
  const MediaTime end = window.readerTimeRange ? window.readerTimeRange->end() : firstAudio->duration;
  const std::optional<MediaTime> soundEnd = firstAudio->wholeEndBefore(end);
  if (!soundEnd) return {true, std::nullopt};
  if (*soundEnd <= window.startTime)
    return {false,
            "the clip's audio is damaged or cut short: its whole part ends at " +
                fixedText(std::max(soundEnd->seconds(), 0.0), 3) + " s, before the range starts at " +
                fixedText(window.start, 3) + " s",
            std::max(soundEnd->seconds(), 0.0)};
  return {true, std::nullopt, soundEnd->seconds()};
}

AudioDecision writtenAudio(const AudioDecision& decision, std::int64_t writtenAudioPackets) {
  if (!decision.included || writtenAudioPackets > 0) return decision;
  return {false, "no audio of the clip lies in the range"};
}

StabilizedSBSERPRenderBackend resolveRenderBackend(StabilizedSBSERPRenderBackend requested, PixelFormat pixelFormat,
                                                   bool openclRendererPresent) {
  using Backend = StabilizedSBSERPRenderBackend;
  using Error = StabilizedSBSERPVideoExporterError;
  if (pixelFormat == PixelFormat::RGBAHalf) {
    if (!openclRendererPresent) throw Error::make(Error::Kind::openclRendererUnavailable);
    if (requested == Backend::cpu) throw Error::unsupportedRenderBackend(Error::kTenBitNeedsOpenCL);
    return Backend::opencl;
  }
  switch (requested) {
    case Backend::automatic: return openclRendererPresent ? Backend::opencl : Backend::cpu;
    case Backend::opencl:
      if (!openclRendererPresent) throw Error::make(Error::Kind::openclRendererUnavailable);
      return Backend::opencl;
    case Backend::cpu: return Backend::cpu;
  }
  return Backend::cpu;
}

std::optional<double> effectiveManualReadout(std::optional<double> readoutSeconds) {
  if (!readoutSeconds || !std::isfinite(*readoutSeconds) || *readoutSeconds <= 0.0) return std::nullopt;
  return std::min(*readoutSeconds, kMaxAppliedReadoutSeconds);
}

RollingShutterDecision decideRollingShutter(const StabilizedSBSERPVideoOptions& options,
                                            StabilizedSBSERPRenderBackend backend, bool openclRendererPresent,
                                            const RollingShutterRefine& refine) {
  const std::optional<double> manual = effectiveManualReadout(options.rollingShutterReadoutSeconds);
  const bool enoughSamples = options.timeline.samples.size() >= 2;
  const bool onOpenCL = backend == StabilizedSBSERPRenderBackend::opencl;

  RollingShutterDecision d;
  d.calibrationReport = options.rollingShutterAutoCalibration;
  auto withoutVisual = [&] {
    d.readoutSeconds = manual;
    d.strength = options.rollingShutterStrength;
    d.direction = options.rollingShutterScanDirection;
    d.applied = options.rollingShutterCorrectionEnabled && onOpenCL && manual.has_value() && enoughSamples &&
                usedStrength(d.strength) > 0.0;
    return d;
  };

  if (!options.rollingShutterCorrectionEnabled || !options.rollingShutterVisualCalibrationEnabled || !onOpenCL ||
      !enoughSamples || !options.rollingShutterAutoCalibration)
    return withoutVisual();
  if (options.rollingShutterAutoCalibration->source == RollingShutterCalibrationSource::manualOverride) {
    d.calibrationReport->visualResidualApplied = false;
    d.calibrationReport->visualNote = visualSkipNote("manual readout override is active.");
    return withoutVisual();
  }
  if (!openclRendererPresent || !refine) return withoutVisual();

  d.visualCalibrationRan = true;
  std::optional<RollingShutterAutoCalibrationReport> refined;
  try {
    refined = refine(manual);
  } catch (const std::exception& e) {
    d.calibrationReport->visualResidualApplied = false;
    d.calibrationReport->visualNote = visualSkipNote(e.what());
    return withoutVisual();
  }

  d.calibrationReport = *refined;
  d.readoutSeconds = manual;
  if (const auto& r = refined->selectedReadoutSeconds; r && std::isfinite(*r) && *r > 0.0)
    d.readoutSeconds = std::min(*r, kMaxAppliedReadoutSeconds);
  const double strength =
      std::isfinite(refined->selectedStrength) ? refined->selectedStrength : options.rollingShutterStrength;
  d.strength = std::clamp(strength, 0.0, 1.0);
  d.direction = parseRawValue(refined->selectedScanDirection, static_cast<RollingShutterScanDirection*>(nullptr))
                    .value_or(options.rollingShutterScanDirection);
  d.applied = d.readoutSeconds.has_value() && enoughSamples && usedStrength(d.strength) > 0.0;
  return d;
}

std::optional<FisheyeERPRollingShutterCorrection> rollingCorrection(std::int64_t frameIndex,
                                                                    const RollingShutterDecision& decision,
                                                                    float nominalFrameRate,
                                                                    const StabilizationTimeline& timeline) {
  if (!decision.applied || !decision.readoutSeconds) return std::nullopt;
  const float rate = nominalFrameRate > 1.0f ? nominalFrameRate : 1.0f;  // NaN gives 1
  const double halfSpan = *decision.readoutSeconds * static_cast<double>(rate) * 0.5;
  const double position = static_cast<double>(frameIndex);
  const StabilizationQuaternion early = rowCorrectionAt(timeline, position - halfSpan);
  const StabilizationQuaternion late = rowCorrectionAt(timeline, position + halfSpan);
  const bool topFirst = decision.direction == RollingShutterScanDirection::topToBottom;
  const double strength = usedStrength(decision.strength);
  return FisheyeERPRollingShutterCorrection((topFirst ? early : late).normalized(),
                                            (topFirst ? late : early).normalized(), strength);
}

std::optional<std::vector<std::vector<float>>> residualGridsForFrame(const ResidualWarpGrids& grids,
                                                                     std::int64_t writtenFrames) {
  if (grids.grids.empty() || grids.gridSize <= 0) return std::nullopt;
  const std::size_t values = static_cast<std::size_t>(grids.gridSize) * static_cast<std::size_t>(grids.gridSize) * 2;
  std::vector<std::vector<float>> frame;
  frame.reserve(grids.grids.size());
  for (const auto& eye : grids.grids) {
    if (eye.empty()) return std::nullopt;
    const auto last = static_cast<std::int64_t>(eye.size()) - 1;
    const auto index = static_cast<std::size_t>(std::clamp<std::int64_t>(writtenFrames, 0, last));
    if (eye[index].size() != values) return std::nullopt;
    frame.push_back(eye[index]);
  }
  return frame;
}

void checkResidualGrids(const ResidualWarpGrids& grids, double strength) {
  if (!(std::fabs(strength) <= static_cast<double>(std::numeric_limits<float>::max())))
    throw std::invalid_argument("The residual warp strength is not a finite single-precision number");
  if (grids.grids.empty()) return;
  if (grids.gridSize < 1 || grids.gridSize > 4096)
    throw std::invalid_argument("The residual warp grid size " + std::to_string(grids.gridSize) + " is not usable");
  const std::size_t values = static_cast<std::size_t>(grids.gridSize) * static_cast<std::size_t>(grids.gridSize) * 2;
  for (std::size_t eye = 0; eye < grids.grids.size(); ++eye)
    for (std::size_t frame = 0; frame < grids.grids[eye].size(); ++frame) {
      const auto& grid = grids.grids[eye][frame];
      const std::string where = " (eye " + std::to_string(eye) + ", frame " + std::to_string(frame) + ")";
      if (grid.size() != values)
        throw std::invalid_argument("A residual warp grid holds " + std::to_string(grid.size()) + " values instead of " +
                                    std::to_string(values) + where);
      for (float v : grid)
        if (!std::isfinite(v)) throw std::invalid_argument("A residual warp grid holds a value that is not finite" + where);
    }
}

void checkClipIsWholeThroughWindow(const MediaAsset& asset, const StabilizedExportWindow& window) {
  const std::optional<MediaTime> whole = asset.wholeUntil();
  if (!whole) return;
  const MediaTime end = window.readerTimeRange ? window.readerTimeRange->end() : asset.duration();
  if (end <= *whole) return;
  throw StabilizedSBSERPVideoExporterError::readerFailed(
      "the clip " + asset.path().string() + " is damaged or cut short: its whole frames end at " +
      fixedText(std::max(whole->seconds(), 0.0), 3) + " s, and the export reaches " + fixedText(end.seconds(), 3) + " s");
}

std::int64_t exportFrameCount(const StabilizedExportWindow& window, std::optional<std::int64_t> maxFrames,
                              std::int64_t trackFrameCount) {
  if (maxFrames && *maxFrames <= 0) return 0;
  if (trackFrameCount <= 0) return window.expectedFrameCount;
  const auto start = static_cast<std::int64_t>(window.startFramePosition);
  return std::clamp<std::int64_t>(trackFrameCount - start, 0, window.expectedFrameCount);
}

void checkTimelineCoversFrameSpan(std::size_t timelineSampleCount, std::int64_t firstFrame, std::int64_t frameCount) {
  if (frameCount <= 0) return;
  const std::int64_t needed = firstFrame + frameCount;
  const auto samples = static_cast<std::int64_t>(std::min<std::size_t>(timelineSampleCount, kMaxFrames));
  if (samples + 1 >= needed) return;
  throw std::invalid_argument("The stabilization timeline has " + std::to_string(samples) +
                              " samples, but the export needs " + std::to_string(needed) + " (start frame " +
                              std::to_string(firstFrame) + " plus " + std::to_string(frameCount) +
                              " frames): the clip's telemetry ends before its video");
}

void checkTimelineCoversFrames(std::size_t timelineSampleCount, const StabilizedExportWindow& window,
                               std::int64_t frameCount) {
  checkTimelineCoversFrameSpan(timelineSampleCount, static_cast<std::int64_t>(window.startFramePosition), frameCount);
}

void checkFramesBeforeTelemetryGap(const StabilizationTimeline& timeline, const StabilizedExportWindow& window,
                                   std::int64_t frameCount) {
  if (frameCount <= 0) return;
  const auto last = static_cast<std::int64_t>(window.startFramePosition) + frameCount - 1;
  if (timeline.isPastTelemetryGap(last)) throw std::invalid_argument(timeline.telemetryGap->refusal());
}

std::string stabilizedExportNote(StabilizedERPOutputPacking packing, StabilizedSBSERPRenderBackend backend,
                                 const std::string& renderPixelFormatName, double averageInvalidPixelRatio) {
  std::string note =
      "Stabilized ERP export uses shared rig stabilization for both eyes, samples source fisheye with full input "
      "FOV, and renders 180-degree ERP. Output packing: ";
  note += packing == StabilizedERPOutputPacking::mvhevc ? "mv-hevc" : "sbs";
  note += ". Fisheye-to-ERP remap backend: ";
  note += rawValue(backend);
  note += ". Render pixel format: ";
  note += renderPixelFormatName;
  note +=
      ". ERP-space right-eye alignment is fused into the OpenCL remap when OpenCL is selected; CPU backend keeps "
      "the reference CPU alignment pass. Rolling-shutter row correction is applied only in OpenCL and uses "
      "calibrated top/bottom correction interpolation across the frame readout window. Audio passthrough writes "
      "the first source audio track when requested. Average invalid pixel ratio: ";
  note += shortestText(averageInvalidPixelRatio);
  note += ".";
  return note;
}

}  // namespace qm
