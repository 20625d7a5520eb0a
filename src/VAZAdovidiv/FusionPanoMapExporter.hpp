#pragma once
// Turns a stabilization timeline into what a DaVinci Resolve Fusion composition needs to
// re-orient the untouched fisheye footage itself: a ".setting" node preset with one PanoMap
// node whose rotation is keyframed, an optional CSV of every frame's angles and quaternion,
// and a report that the package job embeds in its own.
//
// Each exported frame's correction (inverted for sourceToOutput) becomes three Euler angles
// in degrees, ZYX order: X = pitch, Y = yaw, Z = roll, each times its sign factor, unwrapped
// so that no curve jumps by more than 180 degrees from one frame to the next. Every n-th
// sample and the last become linear keys.
//
// The export covers the timeline samples whose frameIndex lies in [sourceFrameStart,
// sourceFrameEnd]; output frame 0 is sourceFrameStart. A range that holds no sample is refused
// before anything is written. Each file is written under a temporary name and renamed into
// place (the ".setting" first, then the CSV), so a failure never leaves a partial file.
//
//   FusionPanoMapExporter().exportPanoMap(FusionPanoMapExportOptions::make(timeline,
//       folder / "PanoMap1.setting", folder / "panoMap_keyframes.csv", "PanoMap1", 1,
//       FusionPanoMapCorrectionDirection::sourceToOutput,
//       FusionPanoMapRotationSigns::verifiedResolvePanoMap(), 60, 119, "Immersive", "Immersive", true));

#include <vector>

#include "VAZAdovidiv/FusionPanoMapAngleSample.hpp"
#include "VAZAdovidiv/FusionPanoMapExportOptions.hpp"
#include "VAZAdovidiv/FusionPanoMapExportReport.hpp"

namespace qm {

class FusionPanoMapExporter {
 public:
  // Synchronous. Throws FusionPanoMapExporterError (noTimelineSamples, noSamplesInRange) before
  // any file-system work, and std::system_error / std::filesystem::filesystem_error when a
  // folder or file cannot be written.
  FusionPanoMapExportReport exportPanoMap(const FusionPanoMapExportOptions& options) const;

  // The angle samples of the chosen frames, in timeline order, unwrapped; empty when none lies
  // in the range.
  static std::vector<FusionPanoMapAngleSample> buildAngles(const FusionPanoMapExportOptions& options);

  // Each axis shifted by whole turns so that it differs from the previous (already unwrapped)
  // sample by at most 180 degrees; the first sample is kept as it is.
  static std::vector<FusionPanoMapAngleSample> unwrap(std::vector<FusionPanoMapAngleSample> samples);

  // Every keyframeStep-th sample from the first, and the last one once.
  static std::vector<FusionPanoMapAngleSample> keyframes(const std::vector<FusionPanoMapAngleSample>& angles,
                                                         std::int64_t keyframeStep);
};

}  // namespace qm
