#include "QuillmontApp/core/StabilizedExportJob.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "OSVIMU/IMUExtractor.hpp"
#include "QuillmontApp/core/FirstVideoFrameRate.hpp"
#include "QuillmontApp/core/ILPDExport.hpp"
#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/core/SettingsTimelineMapping.hpp"
#include "VADCore/AtomicFile.hpp"
#include "VADCore/FileIdentity.hpp"
#include "VADCore/FileNameLimit.hpp"
#include "VADCore/Json.hpp"
#include "VADCore/MoveIfFree.hpp"
#include "VADCore/PendingFolder.hpp"
#include "VADCore/PrivateTemporaryFolder.hpp"
#include "VADCore/UTF8Text.hpp"
#include "VADCore/UUID.hpp"
#include "VADStabilization/RollingShutterAutoCalibrator.hpp"
#include "VADStabilization/StabilizationTimelineBuilder.hpp"
#include "VADStereoAlignment/AlignmentImageTransform.hpp"
#include "VAZAdovidiv/ResidualFlowWarpStabilizer.hpp"
#include "VAZAdovidiv/StabilizedSBSERPExportSteps.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporter.hpp"

namespace qm {

namespace {

namespace fs = std::filesystem;

// The left eye is video track 1 of a clip, the right eye track 0.
constexpr int kLeftTrack = 1;
constexpr int kRightTrack = 0;
constexpr double kMaxResidualPixels = 28.0;         // of a full-size eye
constexpr double kFullEyeResidualBudget = 28672.0;  // 28 pixels of a 1024-pixel eye
constexpr int kFlowScale = 384;

int eyePixels(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

bool residualOnProxy(const StabSettings& s) {
  return s.residualDewarp &&
         (s.outputMode == OutputMode::stabilizedSbsERP || s.outputMode == OutputMode::stabilizedDualFisheye);
}

bool residualOnMovie(const StabSettings& s) {
  return s.residualDewarp && s.outputMode == OutputMode::stabilizedMVHEVCERP;
}

// One stage's share [from, to] of the job's progress: the stage's own fraction (0...1, NaN
// counting as 0) placed within the share, never moving back.
class ProgressShare {
 public:
  ProgressShare(ExportProgressCallback job, double from, double to)
      : job_(std::move(job)), from_(from), to_(to), reached_(from) {}

  void operator()(double fraction, const std::string& message) {
    const double done = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    reached_ = std::max(reached_, from_ + (to_ - from_) * done);
    job_(reached_, message);
  }

 private:
  ExportProgressCallback job_;
  double from_, to_, reached_;
};

// Removes a temporary file when it goes out of scope; a failure is ignored.
struct RemoveFileOnExit {
  fs::path path;
  ~RemoveFileOnExit() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

// The low-resolution proxy of the same stabilized picture, its residual motion measured, and
// the grids handed to the full export. Both steps report their progress, frame by frame, under
// one message within the analysis's share of the job; `progress` also stops a cancelled job.
void analyzeResidualOnProxy(StabilizedSBSERPVideoExporter& exporter, StabilizedSBSERPVideoOptions& options,
                            const QueueItem& item, const StabSettings& s, float fps, const fs::path& proxyPath,
                            const ExportProgressCallback& progress, const ExportCancelFlag* cancel) {
  using Job = StabilizedExportJob;
  const std::string message = localizedText("残差分析(低分辨率代理)", "Residual analysis (low-res proxy)");
  progress(Job::kResidualAnalysisStart, message);
  const RemoveFileOnExit proxy{proxyPath};

  StabilizedSBSERPVideoOptions proxyOptions = options;
  proxyOptions.outputURL = proxy.path;
  proxyOptions.outputWidthPerEye = StabilizedExportJob::kProxyEyeSize;
  proxyOptions.outputHeightPerEye = StabilizedExportJob::kProxyEyeSize;
  proxyOptions.codec = StereoVideoCodec::hevc;
  proxyOptions.averageBitrate = 30'000'000;
  proxyOptions.includeAudio = false;
  proxyOptions.rollingShutterVisualCalibrationEnabled = false;
  // The proxy's own messages are not shown: it is part of the analysis.
  proxyOptions.progressHandler = [share = ProgressShare(progress, Job::kResidualAnalysisStart, Job::kResidualProxyEnd),
                                  message](double fraction, const std::string&) mutable { share(fraction, message); };
  const StabilizedSBSERPVideoReport proxyReport = exporter.exportVideo(proxyOptions);

  const std::vector<double> gate = StabilizedExportJob::cameraMotionGate(
      options.timeline, StabilizedExportJob::firstOutputFrame(item, fps), proxyReport.writtenFrameCount, fps,
      StabilizedExportJob::kGateLowDegPerSec, StabilizedExportJob::kGateHighDegPerSec);
  ResidualFlowWarpOptions warpOptions = ResidualFlowWarpOptions::make(
      proxy.path, proxy.path, 2, StabilizedExportJob::residualGridSize(s.residualGrid), s.residualSmoothingFrames,
      kFlowScale, 1.0, kMaxResidualPixels, StereoVideoCodec::hevc, std::nullopt, true, gate, false);
  warpOptions.maxResidualPixels = kFullEyeResidualBudget / static_cast<double>(std::max<std::int64_t>(
                                                               s.widthPerEye, StabilizedExportJob::kProxyEyeSize));
  throwIfCancelled(cancel);
  ProgressShare analysis(progress, Job::kResidualProxyEnd, Job::kResidualAnalysisEnd);
  const auto proxyFrames = static_cast<double>(std::max<std::int64_t>(proxyReport.writtenFrameCount, 1));
  const ResidualFlowWarpStabilizer stabilizer(
      {}, [&](std::int64_t analysed) { analysis(static_cast<double>(analysed) / proxyFrames, message); });
  options.residualGrids = stabilizer.analyzeGrids(warpOptions);
  options.residualStrength = s.residualStrength;
}

// The export's progress when the de-warp pass follows it: placed before the pass's share, and
// its closing report ("Export complete", at 1) held back, since the movie is not finished yet.
StabilizedSBSERPVideoOptions::ProgressHandler exportBeforeDewarp(const ExportProgressCallback& progress) {
  return [share = ProgressShare(progress, 0.0, StabilizedExportJob::kDewarpStart)](
             double fraction, const std::string& message) mutable {
    if (fraction < 1.0) share(fraction, message);
  };
}

// The finished MV-HEVC movie at options.outputURL de-warped eye by eye into "….dewarp.mov"
// beside it, which then takes the movie's place in one rename: the movie is the exported one
// or the de-warped one, never neither. The pass reports every frame it analyses and every
// frame it writes within its share of the job; `progress` also stops a cancelled job.
void dewarpMVHEVCMovie(const StabilizedSBSERPVideoOptions& options, const StabilizedSBSERPVideoReport& report,
                       const QueueItem& item, const StabSettings& s, float fps, const ExportProgressCallback& progress) {
  using Job = StabilizedExportJob;
  const std::string message = Job::kDewarpProgressMessage;
  progress(Job::kDewarpStart, message);
  const fs::path dewarp = StabilizedExportJob::dewarpPath(options.outputURL);
  const std::vector<double> gate = StabilizedExportJob::cameraMotionGate(
      options.timeline, StabilizedExportJob::firstOutputFrame(item, fps), report.writtenFrameCount, fps,
      StabilizedExportJob::kGateLowDegPerSec, StabilizedExportJob::kGateHighDegPerSec);
  const ResidualFlowWarpOptions warpOptions = ResidualFlowWarpOptions::make(
      options.outputURL, dewarp, 2, StabilizedExportJob::residualGridSize(s.residualGrid),
      s.residualSmoothingFrames, kFlowScale, s.residualStrength, kMaxResidualPixels, options.codec,
      options.averageBitrate, s.includeAudio, gate, true);
  ProgressShare analysis(progress, Job::kDewarpStart, Job::kDewarpAnalysisEnd);
  ProgressShare writing(progress, Job::kDewarpAnalysisEnd, Job::kDewarpWriteEnd);
  const auto frames = static_cast<double>(std::max<std::int64_t>(report.writtenFrameCount, 1));
  const ResidualFlowWarpStabilizer stabilizer(
      [&](std::int64_t written) { writing(static_cast<double>(written) / frames, message); },
      [&](std::int64_t analysed) { analysis(static_cast<double>(analysed) / frames, message); });
  stabilizer.run(warpOptions);
  // The pass writes its movie whole or not at all: after a failure nothing is at dewarp.
  std::error_code error;
  fs::rename(dewarp, options.outputURL, error);
  if (error) {
    std::error_code ignored;
    fs::remove(dewarp, ignored);
    throw fs::filesystem_error("Could not move the de-warped movie into place", dewarp, options.outputURL, error);
  }
}

// The names the job writes beside a movie, which its folder must take: the movie, its report
// and, for the MV-HEVC de-warp, the de-warped movie made beside it. (Hidden temporary names
// are made to fit.)
void requireNamesBesideMovieFit(const fs::path& movie, const StabSettings& s) {
  requireFileNameFits(movie);
  requireFileNameFits(StabilizedExportJob::reportPath(movie));
  if (residualOnMovie(s)) requireFileNameFits(StabilizedExportJob::dewarpPath(movie));
}

// Without a claim: the movie at the exact output path, replacing a file there once complete,
// then its report beside it and the MV-HEVC de-warp over it. Returns the report.
StabilizedSBSERPVideoReport exportToExactPath(StabilizedSBSERPVideoExporter& exporter,
                                              const StabilizedSBSERPVideoOptions& options, const QueueItem& item,
                                              const StabSettings& s, float fps,
                                              const ExportProgressCallback& progress) {
  const StabilizedSBSERPVideoReport report = exporter.exportVideo(options);
  StabilizedExportJob::writeReport(report, options.outputURL);
  if (!residualOnMovie(s)) return report;
  dewarpMVHEVCMovie(options, report, item, s, fps, progress);
  progress(1.0, "Export complete");
  return report;
}

// The finished movie and its report moved from the hidden folder into place under a name of
// the claim, each only while its name is free. The pair takes a name only when both names are
// free: when the report's is taken, so is the pair's, and the movie, ours, goes back before the
// next name is tried. The report, written for each name tried, names the movie where it goes;
// a later name whose movie or report the folder cannot take is refused (QueueOutputClaim).
fs::path placeMovieWithReport(const PendingFolder& staging, const fs::path& staged, StabilizedSBSERPVideoReport& report,
                              const QueueOutputClaim& claim) {
  const auto takeBack = [&](const fs::path& movie) {
    if (!moveIfFree(movie, staged))
      throw std::system_error(EEXIST, std::generic_category(), "Cannot take back " + movie.string());
  };
  const auto written = [](const fs::path& movie) {
    return std::vector<fs::path>{movie, StabilizedExportJob::reportPath(movie)};
  };
  return claim.place([&](const fs::path& movie) {
    const fs::path stagedForName = staging.path() / movie.filename();
    report.outputPath = pathText(movie);
    try {
      StabilizedExportJob::writeReport(report, stagedForName);
    } catch (...) {
      staging.rethrowShownAt(movie.parent_path());
    }
    if (!moveIfFree(staged, movie)) return false;
    bool reportPlaced = false;
    try {
      reportPlaced = moveIfFree(StabilizedExportJob::reportPath(stagedForName), StabilizedExportJob::reportPath(movie));
    } catch (...) {
      takeBack(movie);
      throw;
    }
    if (!reportPlaced) takeBack(movie);
    return reportPlaced;
  }, written);
}

// With a claim: the movie is made in a hidden folder beside the output and de-warped there,
// then moved into place with its report (placeMovieWithReport); an error names the output's
// folder, not the hidden one. When the de-warp pass fails, the movie as exported and its
// report are placed, and the job fails saying so. A cancel stops the job only before anything
// is placed, and then nothing stays. Returns the report placed with the movie.
StabilizedSBSERPVideoReport exportToClaimedName(StabilizedSBSERPVideoExporter& exporter,
                                                StabilizedSBSERPVideoOptions& options, const QueueItem& item,
                                                const StabSettings& s, float fps,
                                                const ExportProgressCallback& progress, const QueueOutputClaim& claim,
                                                const fs::path& outputURL) {
  const PendingFolder staging(outputURL);
  options.outputURL = staging.path() / outputURL.filename();
  std::optional<StabilizedSBSERPVideoReport> report;
  try {
    report = exporter.exportVideo(options);
  } catch (...) {
    staging.rethrowShownAt(outputURL.parent_path());
  }
  std::optional<std::string> dewarpFailure;
  if (residualOnMovie(s)) {
    try {
      dewarpMVHEVCMovie(options, *report, item, s, fps, progress);
    } catch (const ExportCancelledError&) {
      throw;
    } catch (const std::exception& e) {
      dewarpFailure = staging.shownAt(e.what(), outputURL.parent_path());
    }
    if (!dewarpFailure) progress(1.0, "Export complete");
  }
  const fs::path placed = placeMovieWithReport(staging, options.outputURL, *report, claim);
  if (dewarpFailure)
    throw std::runtime_error("The residual de-warp failed (" + *dewarpFailure + "); " + placed.string() +
                             " is the movie as exported, without it");
  return *report;
}

}  // namespace

StabilizedSBSERPVideoReport StabilizedExportJob::runStabilizedSBSERPExport(
    const QueueItem& item, const fs::path& inputURL, const fs::path& outputURL, const StabSettings& s,
    const ExportProgressCallback& progress, const ExportCancelFlag* cancel, const QueueOutputClaim* claim) {
  // Every report of progress is also where a cancelled job stops.
  const ExportProgressCallback reported = [&progress, cancel](double fraction, const std::string& message) {
    throwIfCancelled(cancel);
    if (progress) progress(fraction, message);
  };
  throwIfCancelled(cancel);
  // Without a claim the de-warp pass writes beside the output and renames over it: a clip of
  // that name would be destroyed.
  if (!claim && residualOnMovie(s) && refersToSameFile(dewarpPath(outputURL), inputURL))
    throw std::invalid_argument("The de-warp pass would write over the clip " + inputURL.string());
  // Every name the job will write is checked before anything is read; with a claim, a later
  // name only when the output needs it (placeMovieWithReport).
  requireNamesBesideMovieFit(outputURL, s);
  const fs::path proxyPath =
      residualOnProxy(s) ? privateTemporaryFolder() / ("residual_proxy_" + makeUUIDString() + ".mov") : fs::path();
  if (!proxyPath.empty()) requireFileNameFits(proxyPath);

  const IMUExtractionReport imuReport = IMUExtractor().extract(inputURL);
  const float fps = firstVideoFrameRate(inputURL, kLeftTrack);
  StabilizationTimeline timeline =
      StabilizationTimelineBuilder().build(imuReport, fps, stabilizationTimelineOptions(s));
  const RollingShutterChoice rollingShutter = chooseRollingShutter(s, imuReport, timeline, fps);
  std::optional<StereoAlignmentCalibration> calibration = loadAlignmentCalibration(s.alignmentPath);
  throwIfCancelled(cancel);

  StabilizedSBSERPVideoOptions options =
      videoOptions(item, inputURL, outputURL, s, std::move(timeline), rollingShutter, std::move(calibration), reported);
  StabilizedSBSERPVideoExporter exporter;
  if (residualOnProxy(s)) {
    analyzeResidualOnProxy(exporter, options, item, s, fps, proxyPath, reported, cancel);
    // The export goes on from where the analysis ended.
    options.progressHandler = ProgressShare(reported, kResidualAnalysisEnd, 1.0);
  }
  if (residualOnMovie(s)) options.progressHandler = exportBeforeDewarp(reported);

  if (claim) return exportToClaimedName(exporter, options, item, s, fps, reported, *claim, outputURL);
  return exportToExactPath(exporter, options, item, s, fps, reported);
}

StabilizedExportJob::RollingShutterChoice StabilizedExportJob::chooseRollingShutter(
    const StabSettings& s, const IMUExtractionReport& report, const StabilizationTimeline& timeline, float frameRate) {
  RollingShutterChoice choice;
  choice.strength = s.rollingShutterStrength;
  choice.direction = s.rollingShutterScanDirection;
  if (!s.rollingShutter) return choice;

  std::optional<double> manual;
  if (std::isfinite(s.rollingShutterReadoutMs) && s.rollingShutterReadoutMs > 0)
    manual = s.rollingShutterReadoutMs / 1000.0;
  const RollingShutterAutoCalibrationOptions options(
      manual, s.rollingShutterStrength,
      s.rollingShutterScanDirection == RollingShutterScanDirection::bottomToTop ? "bottomToTop" : "topToBottom", 0.05,
      20.0);
  RollingShutterAutoCalibrationReport calibrated =
      RollingShutterAutoCalibrator().calibrate(report, timeline, frameRate, options);
  choice.readoutSeconds = calibrated.selectedReadoutSeconds;
  choice.strength = calibrated.selectedStrength;
  if (auto direction =
          parseRawValue(calibrated.selectedScanDirection, static_cast<RollingShutterScanDirection*>(nullptr)))
    choice.direction = *direction;
  choice.calibrationReport = std::move(calibrated);
  return choice;
}

bool StabilizedExportJob::visualCalibrationEnabled(const StabSettings& s) {
  return s.rollingShutter && s.rollingShutterVisualCalibration && s.rollingShutterReadoutMs <= 0;
}

std::optional<StereoAlignmentCalibration> StabilizedExportJob::loadAlignmentCalibration(
    const std::string& alignmentPath) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  const std::size_t first = alignmentPath.find_first_not_of(blanks);
  if (first == std::string::npos) return std::nullopt;
  const fs::path path = alignmentPath.substr(first, alignmentPath.find_last_not_of(blanks) - first + 1);
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  // Anything else (a folder, no permission to look, not a calibration) fails the job.
  return AlignmentCalibrationFile::load(path);
}

std::optional<StabilizationQuaternion> StabilizedExportJob::rightEyeAlignmentRotation(
    const std::optional<StereoAlignmentCalibration>& calibration) {
  if (!calibration) return std::nullopt;
  std::optional<ManualEyeAlignment> alignment =
      AlignmentImageTransform::rightEyeAlignment(calibration, AlignmentSpace::fisheye);
  if (!alignment) alignment = AlignmentImageTransform::rightEyeAlignment(calibration, AlignmentSpace::erp);
  if (!alignment) return std::nullopt;
  constexpr double kZero = 1e-4;
  if (std::abs(alignment->yawDeg) < kZero && std::abs(alignment->pitchDeg) < kZero &&
      std::abs(alignment->rollDeg) < kZero)
    return std::nullopt;
  const std::array<double, 4> q =
      ILPDExport::quaternionXYZW(alignment->yawDeg, alignment->pitchDeg, alignment->rollDeg);
  return StabilizationQuaternion{q[3], q[0], q[1], q[2]};
}

std::optional<std::int64_t> StabilizedExportJob::averageBitrate(StereoVideoCodec codec, double bitrateMbps) {
  if (codec == StereoVideoCodec::proRes422) return std::nullopt;
  const double mbps =
      std::isnan(bitrateMbps) ? kMinBitrateMbps : std::clamp(bitrateMbps, kMinBitrateMbps, kMaxBitrateMbps);
  return static_cast<std::int64_t>(mbps * 1'000'000.0);
}

int StabilizedExportJob::residualGridSize(double residualGrid) {
  if (std::isnan(residualGrid)) return 4;
  return static_cast<int>(std::clamp(std::trunc(residualGrid), 4.0, 64.0));
}

StabilizedSBSERPVideoOptions StabilizedExportJob::videoOptions(
    const QueueItem& item, const fs::path& inputURL, const fs::path& outputURL, const StabSettings& s,
    StabilizationTimeline timeline, const RollingShutterChoice& rollingShutter,
    std::optional<StereoAlignmentCalibration> calibration,
    StabilizedSBSERPVideoOptions::ProgressHandler progressHandler) {
  const bool fisheye = s.outputMode == OutputMode::stabilizedDualFisheye;
  const bool mvhevc = s.outputMode == OutputMode::stabilizedMVHEVCERP;
  const bool lens = s.lensDistortionEnabled;
  StabilizedSBSERPVideoOptions o;
  o.inputURL = inputURL;
  o.outputURL = outputURL;
  o.leftVideoTrackIndex = kLeftTrack;
  o.rightVideoTrackIndex = kRightTrack;
  o.outputWidthPerEye = eyePixels(s.widthPerEye);
  o.outputHeightPerEye = eyePixels(fisheye ? s.widthPerEye : s.heightPerEye);
  o.inputFovDeg = s.inputFovDeg;
  o.outputFovDeg = fisheye ? 180.0 : s.outputFovDeg;
  o.distortionK1 = lens ? s.distortionK1 : 0.0;
  o.distortionK2 = lens ? s.distortionK2 : 0.0;
  o.distortionK3 = lens ? s.distortionK3 : 0.0;
  o.distortionK4 = lens ? s.distortionK4 : 0.0;
  o.projectionKind = fisheye ? OutputProjectionKind::equidistantFisheye : OutputProjectionKind::equirectangular;
  o.rightEyeAlignmentRotation = rightEyeAlignmentRotation(calibration);
  o.timeline = std::move(timeline);
  o.calibration = std::move(calibration);
  o.codec = mvhevc ? StereoVideoCodec::hevcMain10 : s.codec;
  o.outputPacking = mvhevc ? StabilizedERPOutputPacking::mvhevc : StabilizedERPOutputPacking::sbs;
  o.averageBitrate = averageBitrate(o.codec, s.bitrateMbps);
  o.maxFrames = std::nullopt;
  // The GPU renderer: the only one with the rolling-shutter row correction, so a machine
  // without it gets a clear error instead of a movie that silently lacks the correction.
  o.renderBackend = StabilizedSBSERPRenderBackend::opencl;
  o.includeAudio = s.includeAudio;
  o.rollingShutterCorrectionEnabled = s.rollingShutter;
  o.rollingShutterReadoutSeconds = rollingShutter.readoutSeconds;
  o.rollingShutterStrength = rollingShutter.strength;
  o.rollingShutterScanDirection = rollingShutter.direction;
  o.rollingShutterAutoCalibration = rollingShutter.calibrationReport;
  o.rollingShutterVisualCalibrationEnabled = visualCalibrationEnabled(s);
  o.startSeconds = item.startSeconds;
  o.endSeconds = item.endSeconds;
  o.progressHandler = std::move(progressHandler);
  return o;
}

std::vector<double> StabilizedExportJob::cameraMotionGate(const StabilizationTimeline& timeline,
                                                          std::int64_t startFrame, std::int64_t frameCount,
                                                          double frameRate, double lowDegPerSec, double highDegPerSec) {
  const auto& samples = timeline.samples;
  const std::int64_t m = static_cast<std::int64_t>(samples.size());
  if (frameCount < 1 || m < 2) return {};
  const double rate = std::isnan(frameRate) ? 1.0 : std::clamp(frameRate, 1.0, 1000.0);
  const std::size_t n = static_cast<std::size_t>(frameCount);

  std::vector<double> raw(n);
  const double span = std::max(highDegPerSec - lowDegPerSec, 0.001);
  for (std::size_t i = 0; i < n; ++i) {
    // startFrame + i, computed without overflow, within 1...m-1.
    const std::int64_t f =
        startFrame >= m ? m - 1 : std::clamp<std::int64_t>(startFrame + static_cast<std::int64_t>(i), 1, m - 1);
    const double angle = samples[static_cast<std::size_t>(f - 1)].currentOrientation.angularDistanceDeg(
        samples[static_cast<std::size_t>(f)].currentOrientation);
    const double weight = (rate * angle - lowDegPerSec) / span;
    raw[i] = std::isnan(weight) ? 0.0 : std::clamp(weight, 0.0, 1.0);
  }

  const auto window = [&](double seconds) {
    return std::max<std::int64_t>(static_cast<std::int64_t>(rate * seconds), 1);
  };
  const auto lowEnd = [](std::size_t i, std::int64_t r) {
    return i >= static_cast<std::size_t>(r) ? i - static_cast<std::size_t>(r) : 0;
  };
  const auto highEnd = [n](std::size_t i, std::int64_t r) { return std::min(i + static_cast<std::size_t>(r), n - 1); };

  const std::int64_t peakRadius = window(0.12);
  std::vector<double> peak(n);
  for (std::size_t i = 0; i < n; ++i)
    peak[i] = std::max(0.0, *std::max_element(raw.begin() + static_cast<std::ptrdiff_t>(lowEnd(i, peakRadius)),
                                              raw.begin() + static_cast<std::ptrdiff_t>(highEnd(i, peakRadius)) + 1));

  const std::int64_t meanRadius = window(0.1);
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t lo = lowEnd(i, meanRadius), hi = highEnd(i, meanRadius);
    double sum = 0;
    for (std::size_t k = lo; k <= hi; ++k) sum += peak[k];
    out[i] = sum / static_cast<double>(hi - lo + 1);
  }
  return out;
}

std::int64_t StabilizedExportJob::firstOutputFrame(const QueueItem& item, float frameRate) {
  // The start position depends on the start and the rate alone.
  const auto window = StabilizedExportWindow::make(item.startSeconds, item.endSeconds, std::nullopt,
                                                   item.endSeconds, frameRate);
  return static_cast<std::int64_t>(window.startFramePosition);
}

fs::path StabilizedExportJob::dewarpPath(const fs::path& movie) {
  fs::path path = movie;
  path.replace_extension("dewarp.mov");
  return path;
}

fs::path StabilizedExportJob::reportPath(const fs::path& movie) {
  fs::path path = movie;
  path.replace_extension("report.json");
  return path;
}

void StabilizedExportJob::writeReport(const StabilizedSBSERPVideoReport& report, const fs::path& movie) {
  const fs::path path = reportPath(movie);
  try {
    writeFileAtomically(path, dumpPretty(report.toJson()));
  } catch (const std::exception& error) {
    throw std::runtime_error("Could not write the export report " + path.string() + ": " + error.what());
  }
}

}  // namespace qm
