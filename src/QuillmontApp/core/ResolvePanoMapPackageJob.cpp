#include "QuillmontApp/core/ResolvePanoMapPackageJob.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "OSVIMU/IMUExtractor.hpp"
#include "QuillmontApp/core/FirstVideoFrameRate.hpp"
#include "QuillmontApp/core/ReadableClipLink.hpp"
#include "QuillmontApp/core/SettingsTimelineMapping.hpp"
#include "VADCore/FileNameLimit.hpp"
#include "VADCore/OutputFolder.hpp"
#include "VADCore/PendingFolder.hpp"
#include "VADCore/UTF8Text.hpp"
#include "VADMedia/EyeVideoExporter.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/FrameGrid.hpp"
#include "VADMedia/TrackCopier.hpp"
#include "VADStabilization/StabilizationTimelineBuilder.hpp"
#include "VAZAdovidiv/FusionPanoMapExporter.hpp"
#include "VAZAdovidiv/StabilizedSBSERPExportSteps.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTimelineName = "stabilization_timeline.json";
constexpr const char* kSettingName = "PanoMap1.setting";
constexpr const char* kCSVName = "panoMap_keyframes.csv";
constexpr const char* kReportName = "resolve_panomap_package_report.json";

// The names of the package's files; the eyes are named after the clip.
struct PackageNames {
  explicit PackageNames(const fs::path& inputURL)
      : left(inputURL.stem().string() + "_left_fisheye.mov"), right(inputURL.stem().string() + "_right_fisheye.mov") {}
  std::string left, right;

  std::vector<std::string> all() const { return {left, right, kTimelineName, kSettingName, kCSVName, kReportName}; }
};

void report(const ResolvePanoMapPackageJob::Progress& progress, double fraction, const char* message) {
  if (progress) progress(fraction, message);
}

// The frames the clip's left eye (video track 1) lists.
std::int64_t leftEyeFrameCount(const fs::path& inputURL) {
  const MediaAsset asset = MediaAsset::open(prepareReadableURL(inputURL));
  return asset.trackCount(MediaKind::video) > 1 ? asset.track(MediaKind::video, 1).sampleCount : 0;
}

// Every name a package at `folder` has: the folder's own and its files'.
std::vector<fs::path> packagePaths(const fs::path& folder, const PackageNames& names) {
  std::vector<fs::path> paths{folder};
  for (const std::string& name : names.all()) paths.push_back(folder / name);
  return paths;
}

// Every name the package will have fits where it goes. (With a claim, a later name is checked
// only when the package needs it: placePackage.)
void requirePackageNamesFit(const fs::path& folder, const PackageNames& names) {
  for (const fs::path& path : packagePaths(folder, names)) requireFileNameFits(path);
}

EyeVideoExportOptions eyeExportOptions(double startSeconds, double endSeconds, const fs::path& folder,
                                       const PackageNames& names, const StabSettings& settings) {
  EyeVideoExportOptions options;
  options.leftOutputURL = folder / names.left;
  options.rightOutputURL = folder / names.right;
  options.includeAudio = settings.includeAudio;
  options.audioMode = settings.includeAudio ? EyeVideoAudioMode::leftOnly : EyeVideoAudioMode::none;
  options.preserveMetadataTracks = true;
  options.leftVideoTrackIndex = 1;
  options.rightVideoTrackIndex = 0;
  options.startSeconds = startSeconds;
  options.endSeconds = endSeconds;
  return options;
}

// The report's paths: the package's files where they are once the package is at `folder`.
void namePackageFiles(ResolvePanoMapPackageReport& result, const fs::path& folder, const PackageNames& names,
                      bool leftHasAudio) {
  result.outputDirectory = pathText(folder);
  result.leftEyePath = pathText(folder / names.left);
  result.rightEyePath = pathText(folder / names.right);
  // Only a movie that really carries sound is named as the package's audio.
  result.audioPath.reset();
  if (leftHasAudio) result.audioPath = result.leftEyePath;
  result.settingPath = pathText(folder / kSettingName);
  result.csvPath = pathText(folder / kCSVName);
  result.timelinePath = pathText(folder / kTimelineName);
  result.panoMapReport.settingPath = result.settingPath;
  result.panoMapReport.csvPath = result.csvPath;
}

// Writes the report into the complete package and moves the package into place: at the
// exact folder given, into it when it is there already; or, for a queue's job, under the
// chosen name or the next free one whose names the folder takes, never over anything.
fs::path placePackage(PendingFolder& staging, ResolvePanoMapPackageReport& result, const fs::path& outputDirectory,
                      const PackageNames& names, bool leftHasAudio, const QueueOutputClaim* claim) {
  const auto writeReportFor = [&](const fs::path& folder) {
    namePackageFiles(result, folder, names, leftHasAudio);
    writeJsonFile(staging.path() / kReportName, result.toJson(), false);
  };
  if (!claim) {
    writeReportFor(outputDirectory);
    staging.commitInto();
    return outputDirectory;
  }
  return claim->place(
      [&](const fs::path& folder) {
        writeReportFor(folder);
        return staging.commitIfFree(folder);
      },
      [&](const fs::path& folder) { return packagePaths(folder, names); });
}

// Whether the package's place is still to be made (its folders above it made now, and removed
// again if the job fails); a file at an exact package's path is refused.
bool packageFolderMissing(const fs::path& outputDirectory, const QueueOutputClaim* claim) {
  std::error_code error;
  if (fs::is_directory(outputDirectory, error)) return false;
  if (!claim && fs::symlink_status(outputDirectory, error).type() != fs::file_type::not_found)
    throw std::system_error(EEXIST, std::generic_category(),
                            "Cannot make the package folder " + outputDirectory.string() + ": a file has that name");
  return true;
}

}  // namespace

ResolvePanoMapPackageJob::FrameSpan ResolvePanoMapPackageJob::sourceFrames(double startSeconds, double endSeconds,
                                                                           float frameRate,
                                                                           const std::optional<CutShortEnd>& cut,
                                                                           std::optional<std::int64_t> videoFrameCount) {
  const double startAt = startSeconds > 0.0 ? startSeconds : 0.0;  // NaN too
  const double length = endSeconds - startAt;
  const MediaTime start = MediaTime::fromSeconds(startAt, 600);
  // A cut lies on a frame's start, in the track's own time: microseconds keep it there.
  const MediaTime end = cut ? MediaTime::fromSeconds(cut->endSeconds, 1'000'000)
                            : start + MediaTime::fromSeconds(length > 0.0 ? length : 0.0, 600);
  const FrameGrid grid{static_cast<double>(frameRate)};
  const std::int64_t first = grid.frameShowingAt(start);
  std::int64_t last = grid.lastFrameBefore(end);
  if (videoFrameCount && *videoFrameCount > 0) last = std::min(last, *videoFrameCount - 1);
  return {first, std::max(last, first)};
}

ResolvePanoMapPackageReport ResolvePanoMapPackageJob::run(double startSeconds, double endSeconds,
                                                          const fs::path& inputURL, const fs::path& outputDirectory,
                                                          const StabSettings& settings, const Progress& userProgress,
                                                          const QueueOutputClaim* claim, const ExportCancelFlag* cancel) {
  // Every report of progress is also where a cancelled job stops, and so is every packet the
  // copy of the eyes reads.
  const Progress progress = [&userProgress, cancel](double fraction, const std::string& message) {
    throwIfCancelled(cancel);
    if (userProgress) userProgress(fraction, message);
  };
  TrackCopyRequest::PacketObserver stopWhenCancelled;
  if (cancel) stopWhenCancelled = [cancel](std::int64_t) { throwIfCancelled(cancel); };

  report(progress, 0.0, "Preparing lossless fisheye package");
  const PackageNames names(inputURL);
  requirePackageNamesFit(outputDirectory, names);
  // A segment without a video frame, or one whose frames the telemetry leaves without samples,
  // is refused before anything is written.
  const std::optional<CutShortEnd> cutShort = EyeVideoExporter().checkRequest(
      inputURL, eyeExportOptions(startSeconds, endSeconds, outputDirectory, names, settings));
  const IMUExtractionReport telemetry = IMUExtractor().extract(inputURL);
  const float fps = firstVideoFrameRate(inputURL, 1);
  const StabilizationTimeline timeline =
      StabilizationTimelineBuilder().build(telemetry, fps, stabilizationTimelineOptions(settings));
  // A clip cut short gives eye movies that end at its cut; the PanoMap keys the same frames.
  const FrameSpan frames = sourceFrames(startSeconds, endSeconds, fps, cutShort, leftEyeFrameCount(inputURL));
  if (timeline.isPastTelemetryGap(frames.end)) throw std::invalid_argument(timeline.telemetryGap->refusal());
  checkTimelineCoversFrameSpan(timeline.samples.size(), frames.start, frames.end - frames.start + 1);

  std::optional<OutputFolder> parents;
  if (packageFolderMissing(outputDirectory, claim)) parents.emplace(outputDirectory);
  // The package is built in a hidden folder beside its place, which goes away with all it
  // holds when a step fails or the job is cancelled.
  PendingFolder staging(outputDirectory);
  const fs::path folder = staging.path();

  ResolvePanoMapPackageReport result;
  try {
    report(progress, 0.12, "Exporting left/right fisheye");
    const EyeVideoExportReport eyes = EyeVideoExporter().exportEyes(
        inputURL, eyeExportOptions(startSeconds, endSeconds, folder, names, settings), stopWhenCancelled);

    report(progress, 0.68, "Writing PanoMap data");
    writeJsonFile(folder / kTimelineName, timeline.toJson(), false);

    result.panoMapReport = FusionPanoMapExporter().exportPanoMap(FusionPanoMapExportOptions::make(
        timeline, folder / kSettingName, folder / kCSVName, "PanoMap1",
        std::max<std::int64_t>(settings.panoMapKeyframeStep, 1), FusionPanoMapCorrectionDirection::sourceToOutput,
        FusionPanoMapRotationSigns::verifiedResolvePanoMap(), frames.start, frames.end, "Immersive", "Immersive",
        true));

    result.inputPath = pathText(inputURL);
    result.startSeconds = startSeconds;
    result.endSeconds = endSeconds;
    result.frameRate = fps;
    result.outputMode = std::string(rawValue(settings.outputMode));
    result.stabilizationMode = std::string(rawValue(settings.mode));
    result.cutShort = eyes.cutShort;
    result.audioEndSeconds = eyes.left.audioEndSeconds;
    // The last report, where a cancel may still stop the job: once the package is in place,
    // nothing can.
    report(progress, 1.0, "Export complete");
    placePackage(staging, result, outputDirectory, names, eyes.left.includedAudio, claim);
  } catch (...) {
    // An error names the package's own files, not the hidden folder's.
    staging.rethrowShownAt(outputDirectory);
  }
  if (parents) parents->keep();
  return result;
}

}  // namespace qm
