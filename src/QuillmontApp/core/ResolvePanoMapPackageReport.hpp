#pragma once
// What the lossless package job wrote into its folder, stored there as
// "resolve_panomap_package_report.json".

#include <optional>
#include <string>

#include "VADCore/Json.hpp"
#include "VADMedia/CutShortEnd.hpp"
#include "VAZAdovidiv/FusionPanoMapExportReport.hpp"

namespace qm {

struct ResolvePanoMapPackageReport {
  static constexpr const char* kNote =
      "Lossless fisheye package: left/right circular fisheye tracks are passthrough exports from the VAD. Audio is "
      "attached to the left-eye file only. PanoMap1.setting uses the Fusion-verified 05_immersive_src2out_roll_flip "
      "mapping: From=Immersive, To=Immersive, source-to-output, signs=-1,-1,1.";

  std::string inputPath;
  std::string outputDirectory;
  std::string leftEyePath;
  std::string rightEyePath;
  std::optional<std::string> audioPath;  // the left movie, when it really carries audio
  std::string settingPath;
  std::optional<std::string> csvPath;
  std::string timelinePath;
  double startSeconds = 0;
  double endSeconds = 0;
  float frameRate = 0;
  std::string outputMode;
  std::string stabilizationMode;
  FusionPanoMapExportReport panoMapReport;
  // Set when the clip is cut short before the segment's end: the eye movies and the PanoMap
  // end at the cut, and the frames from there to endSeconds were left out.
  std::optional<CutShortEnd> cutShort;
  // Set when the clip's sound is cut short before the left movie's end: where, in the clip's
  // time, the package's sound ends (ExportedEyeVideo::audioEndSeconds).
  std::optional<double> audioEndSeconds;
  std::string note = kNote;

  Json toJson() const;
  static ResolvePanoMapPackageReport fromJson(const Json& json);
};

}  // namespace qm
