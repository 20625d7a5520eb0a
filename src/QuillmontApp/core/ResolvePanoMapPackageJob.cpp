#include "QuillmontApp/core/ResolvePanoMapPackageJob.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "OSVIMU/IMUExtractor.hpp"
#include "QuillmontApp/core/FirstVideoFrameRate.hpp"
#include "QuillmontApp/core/SettingsTimelineMapping.hpp"
#include "VADCore/NumberText.hpp"
#include "VADMedia/EyeVideoExporter.hpp"
#include "VADStabilization/StabilizationTimelineBuilder.hpp"
#include "VAZAdovidiv/FusionPanoMapExporter.hpp"

namespace qm {
namespace {

void report(const ResolvePanoMapPackageJob::Progress& progress, double fraction, const char* message) {
  if (progress) progress(fraction, message);
}

EyeVideoExportOptions eyeExportOptions(double startSeconds, double endSeconds, const std::filesystem::path& inputURL,
                                       const std::filesystem::path& folder, const StabSettings& settings) {
  const std::string base = inputURL.stem().string();
  EyeVideoExportOptions options;
  options.leftOutputURL = folder / (base + "_left_fisheye.mov");
  options.rightOutputURL = folder / (base + "_right_fisheye.mov");
  options.includeAudio = settings.includeAudio;
  options.audioMode = settings.includeAudio ? EyeVideoAudioMode::leftOnly : EyeVideoAudioMode::none;
  options.preserveMetadataTracks = true;
  options.leftVideoTrackIndex = 1;
  options.rightVideoTrackIndex = 0;
  options.startSeconds = startSeconds;
  options.endSeconds = endSeconds;
  return options;
}

}  // namespace

ResolvePanoMapPackageJob::FrameSpan ResolvePanoMapPackageJob::sourceFrames(double startSeconds, double endSeconds,
                                                                           float frameRate) {
  constexpr std::int64_t limit = std::int64_t(1) << 40;
  const double fps = static_cast<double>(frameRate);
  const std::int64_t start = roundClamped(startSeconds * fps, 0, limit, 0);
  const std::int64_t end = roundClamped(endSeconds * fps, 0, limit, 0) - 1;
  return {start, std::max(end, start)};
}

ResolvePanoMapPackageReport ResolvePanoMapPackageJob::run(double startSeconds, double endSeconds,
                                                          const std::filesystem::path& inputURL,
                                                          const std::filesystem::path& outputDirectory,
                                                          const StabSettings& settings, const Progress& progress) {
  report(progress, 0.0, "Preparing lossless fisheye package");
  // A segment without a video frame, or one whose frames the telemetry leaves without samples,
  // is refused before anything is written.
  const EyeVideoExportOptions eyeOptions =
      eyeExportOptions(startSeconds, endSeconds, inputURL, outputDirectory, settings);
  EyeVideoExporter().checkRequest(inputURL, eyeOptions);
  const IMUExtractionReport telemetry = IMUExtractor().extract(inputURL);
  const float fps = firstVideoFrameRate(inputURL, 1);
  const StabilizationTimeline timeline =
      StabilizationTimelineBuilder().build(telemetry, fps, stabilizationTimelineOptions(settings));
  const FrameSpan frames = sourceFrames(startSeconds, endSeconds, fps);
  if (timeline.isPastTelemetryGap(frames.end)) throw std::invalid_argument(timeline.telemetryGap->refusal());
  std::filesystem::create_directories(outputDirectory);

  report(progress, 0.12, "Exporting left/right fisheye");
  const EyeVideoExportReport eyes = EyeVideoExporter().exportEyes(inputURL, eyeOptions);

  report(progress, 0.68, "Writing PanoMap data");
  const auto timelinePath = outputDirectory / "stabilization_timeline.json";
  writeJsonFile(timelinePath, timeline.toJson());

  const FusionPanoMapExportReport panoMap = FusionPanoMapExporter().exportPanoMap(FusionPanoMapExportOptions::make(
      timeline, outputDirectory / "PanoMap1.setting", outputDirectory / "panoMap_keyframes.csv", "PanoMap1",
      std::max<std::int64_t>(settings.panoMapKeyframeStep, 1), FusionPanoMapCorrectionDirection::sourceToOutput,
      FusionPanoMapRotationSigns::verifiedResolvePanoMap(), frames.start, frames.end, "Immersive", "Immersive", true));

  ResolvePanoMapPackageReport result;
  result.inputPath = inputURL.string();
  result.outputDirectory = outputDirectory.string();
  result.leftEyePath = eyes.left.outputPath;
  result.rightEyePath = eyes.right.outputPath;
  // Only a movie that really carries sound is named as the package's audio.
  if (eyes.left.includedAudio) result.audioPath = eyes.left.outputPath;
  result.settingPath = panoMap.settingPath;
  result.csvPath = panoMap.csvPath;
  result.timelinePath = timelinePath.string();
  result.startSeconds = startSeconds;
  result.endSeconds = endSeconds;
  result.frameRate = fps;
  result.outputMode = std::string(rawValue(settings.outputMode));
  result.stabilizationMode = std::string(rawValue(settings.mode));
  result.panoMapReport = panoMap;
  writeJsonFile(outputDirectory / "resolve_panomap_package_report.json", result.toJson());

  report(progress, 1.0, "Export complete");
  return result;
}

}  // namespace qm
