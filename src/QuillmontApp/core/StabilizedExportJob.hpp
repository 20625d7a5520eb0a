#pragma once
// The job behind the three stabilized output modes of the queue: from a job's settings copy
// to a stabilized movie and its report beside it.
//
//   telemetry -> frame rate -> timeline -> rolling-shutter choice -> alignment file
//     -> exporter options -> [residual analysis on a 1024 px proxy] -> export
//     -> [MV-HEVC: de-warp pass over the finished movie into "….dewarp.mov", renamed over it]
//     -> report file
//
// A failed job never leaves a half-written file nor destroys an earlier movie at the output
// path. The report describes the export before de-warping. Blocking; it touches nothing but
// its arguments and the files it writes, so it runs on any worker thread.
//
// Without a claim (an exact output path) the movie is written under a temporary name and
// replaces a file at the output path once complete; its report is then written beside it,
// replacing one there, and a report that cannot be written fails the job and leaves the new
// movie in place. The MV-HEVC de-warp writes "….dewarp.mov" beside the movie and replaces the
// movie with it in one rename: when the pass or the rename fails, the exported movie (not
// de-warped) and its report stay, no "dewarp.mov" is left, and the job fails.
//
// With a claim (the queue's jobs) nothing is replaced and nothing is in place before the end:
// the movie is exported, de-warped and renamed over in a hidden folder beside the output, and
// then the movie and its report, written for the name they take, are moved into place
// together under a name free for both (QueueOutputClaim: the chosen one, else the next free
// one of the queue's rule; a name whose report name is taken counts as taken). A job that
// fails or is cancelled before that leaves nothing. When the de-warp pass fails, the exported
// movie (not de-warped) and its report are placed all the same, and the job fails saying so.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OSVIMU/IMUExtractionReport.hpp"
#include "QuillmontApp/core/AlignmentCalibrationFile.hpp"
#include "QuillmontApp/core/ExportCancellation.hpp"
#include "QuillmontApp/core/QueueItem.hpp"
#include "QuillmontApp/core/QueueOutputClaim.hpp"
#include "QuillmontApp/core/StabSettings.hpp"
#include "VADStabilization/RollingShutterAutoCalibrationReport.hpp"
#include "VADStabilization/StabilizationQuaternion.hpp"
#include "VADStabilization/StabilizationTimeline.hpp"
#include "VADStereoAlignment/StereoAlignmentCalibration.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoOptions.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoReport.hpp"

namespace qm {

// Fraction done (0...1) and a message; called on the job's thread.
using ExportProgressCallback = std::function<void(double, const std::string&)>;

struct StabilizedExportJob {
  // What the rolling-shutter step decides for the export.
  struct RollingShutterChoice {
    std::optional<double> readoutSeconds;
    double strength = 1.0;
    RollingShutterScanDirection direction = RollingShutterScanDirection::topToBottom;
    std::optional<RollingShutterAutoCalibrationReport> calibrationReport;
  };

  // Largest alignment file the job reads.
  static constexpr std::uintmax_t kMaxAlignmentFileBytes = AlignmentCalibrationFile::kMaxBytes;
  // Bit rates the job passes on, in Mbit/s (the settings form offers the same range).
  static constexpr double kMinBitrateMbps = 1.0;
  static constexpr double kMaxBitrateMbps = 2000.0;
  // Speeds, in degrees per second, between which the de-warp gate opens.
  static constexpr double kGateLowDegPerSec = 4.0;
  static constexpr double kGateHighDegPerSec = 22.0;
  static constexpr int kProxyEyeSize = 1024;
  // The job's progress with the residual analysis on a proxy: the proxy export moves it from
  // kResidualAnalysisStart to kResidualProxyEnd, the flow analysis of the proxy, frame by
  // frame, on to kResidualAnalysisEnd (all under one message), and the full export's own
  // progress is placed in the rest, up to 1.
  static constexpr double kResidualAnalysisStart = 0.02;
  static constexpr double kResidualProxyEnd = 0.20;
  static constexpr double kResidualAnalysisEnd = 0.25;
  // The job's progress with the MV-HEVC de-warp pass: the export's own progress is placed in
  // 0...kDewarpStart (its closing "Export complete" held back), the pass's analysis of the
  // movie, frame by frame, in kDewarpStart...kDewarpAnalysisEnd and its warping and writing,
  // frame by frame, on to kDewarpWriteEnd (all under kDewarpProgressMessage); "Export
  // complete" at 1 comes once the de-warped movie is in place.
  static constexpr double kDewarpStart = 0.92;
  static constexpr double kDewarpAnalysisEnd = 0.95;
  static constexpr double kDewarpWriteEnd = 0.99;
  static constexpr const char* kDewarpProgressMessage = "Residual de-warp";

  // The whole job; returns the report written beside the movie (naming the movie where it
  // was placed). Throws what its steps throw (the telemetry reader, the timeline builder,
  // the alignment file, the exporter, the residual analysis, the de-warp pass) unchanged,
  // std::runtime_error naming the report when the report cannot be written,
  // std::filesystem::filesystem_error when the de-warped movie cannot be moved into place, and
  // ExportCancelledError when `cancel` is set while it runs. Refused before anything is read:
  // a name the output's folder cannot take (the movie's, the report's, the de-warp's:
  // std::system_error, ENAMETOOLONG), and without a claim an MV-HEVC de-warp whose temporary
  // movie would be the clip itself. With a claim, a later name whose movie or report the folder
  // cannot take is refused only when the chosen one is taken (QueueOutputClaim::place),
  // leaving nothing.
  //
  // With a claim an error of the export names the output's folder, not the hidden one; a
  // failed de-warp pass is a std::runtime_error naming the movie placed without it.
  static StabilizedSBSERPVideoReport runStabilizedSBSERPExport(const QueueItem& item,
                                                               const std::filesystem::path& inputURL,
                                                               const std::filesystem::path& outputURL,
                                                               const StabSettings& settings,
                                                               const ExportProgressCallback& progress,
                                                               const ExportCancelFlag* cancel = nullptr,
                                                               const QueueOutputClaim* claim = nullptr);

  // --- Steps, public so that each can be checked on its own ---------------------------------

  // With rolling shutter on: a readout above 0 ms is asked for as given, 0 lets the
  // calibrator choose from the telemetry. Off: the stored strength and direction, nothing else.
  static RollingShutterChoice chooseRollingShutter(const StabSettings& settings, const IMUExtractionReport& report,
                                                   const StabilizationTimeline& timeline, float frameRate);
  // The visual refinement runs only with rolling shutter on, its switch on and no manual readout.
  static bool visualCalibrationEnabled(const StabSettings& settings);

  // The calibration in the file named by the path (blanks and line breaks around it trimmed).
  // An empty path or no file there is no calibration. Throws AlignmentFileError for a file
  // over 1 MiB, one that cannot be read (a folder, say), or one that is not a calibration.
  static std::optional<StereoAlignmentCalibration> loadAlignmentCalibration(const std::string& alignmentPath);
  // The right eye's rotation in the export: the fisheye-space alignment, else the ERP-space
  // one, as a quaternion; none without a calibration or when all three angles are below 1e-4°.
  static std::optional<StabilizationQuaternion> rightEyeAlignmentRotation(
      const std::optional<StereoAlignmentCalibration>& calibration);

  // Bits per second for a codec: none for ProRes; else the rate limited to 1...2000 Mbit/s
  // (NaN gives 1).
  static std::optional<std::int64_t> averageBitrate(StereoVideoCodec codec, double bitrateMbps);
  // The residual grid size: the setting toward zero, limited to 4...64 (NaN gives 4).
  static int residualGridSize(double residualGrid);

  // The exporter's options for a job (no residual grids; progress handler as given).
  static StabilizedSBSERPVideoOptions videoOptions(const QueueItem& item, const std::filesystem::path& inputURL,
                                                   const std::filesystem::path& outputURL, const StabSettings& settings,
                                                   StabilizationTimeline timeline,
                                                   const RollingShutterChoice& rollingShutter,
                                                   std::optional<StereoAlignmentCalibration> calibration,
                                                   StabilizedSBSERPVideoOptions::ProgressHandler progressHandler);

  // One weight in 0...1 per output frame: near 1 where the camera turns fast (above
  // highDegPerSec), near 0 where it is calm (below lowDegPerSec); held at its peak over
  // ±0.12 s and averaged over ±0.1 s. Empty for no frames or fewer than two samples. A frame
  // rate below 1 (or NaN) counts as 1, above 1000 as 1000.
  static std::vector<double> cameraMotionGate(const StabilizationTimeline& timeline, std::int64_t startFrame,
                                              std::int64_t frameCount, double frameRate, double lowDegPerSec,
                                              double highDegPerSec);
  // The timeline index of the export's first frame, where its gate starts: the frame showing at
  // the item's start, which the exporter reads first (StabilizedExportWindow).
  static std::int64_t firstOutputFrame(const QueueItem& item, float frameRate);

  // The MV-HEVC de-warp pass's movie beside the output: "x_stab_mvhevc.mov" ->
  // "x_stab_mvhevc.dewarp.mov".
  static std::filesystem::path dewarpPath(const std::filesystem::path& movie);
  // The report's path beside a movie: "x_stab.mov" -> "x_stab.report.json".
  static std::filesystem::path reportPath(const std::filesystem::path& movie);
  // Writes the report as pretty JSON with sorted keys, atomically. Throws std::runtime_error
  // naming the report's path.
  static void writeReport(const StabilizedSBSERPVideoReport& report, const std::filesystem::path& movie);
};

}  // namespace qm
