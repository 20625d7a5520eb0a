#pragma once
// What the stereo video composer wrote.

#include <cstdint>
#include <optional>
#include <string>

#include "VADCore/Json.hpp"
#include "VADStereoAlignment/AlignmentSpace.hpp"
#include "VADStereoAlignment/ManualEyeAlignment.hpp"
#include "VAZAdovidiv/StereoVideoCodec.hpp"
#include "ZIRUzadided/StereoFrameLayout.hpp"

namespace qm {

struct StereoVideoCompositionReport {
  static constexpr const char* kNote =
      "Video compositor consumes already rendered left/right eye videos. It does not perform EIS or "
      "fisheye-to-ERP remapping; those stages feed this exporter.";

  std::string leftVideoPath;
  std::string rightVideoPath;
  std::string outputPath;
  StereoFrameLayout layout = StereoFrameLayout::sbs;
  StereoVideoCodec codec = StereoVideoCodec::hevc;
  int leftWidth = 0, leftHeight = 0;
  int rightWidth = 0, rightHeight = 0;
  int outputWidth = 0, outputHeight = 0;
  std::string renderPixelFormat;  // "rgba16float" or "bgra8"
  float nominalFrameRate = 0;     // of the left track
  double durationSeconds = 0;     // writtenFrameCount / nominalFrameRate, 0 without a rate
  std::int64_t writtenFrameCount = 0;
  std::optional<AlignmentSpace> requestedAlignmentSpace;
  std::optional<AlignmentSpace> appliedAlignmentSpace;
  bool calibrationApplied = false;
  std::optional<ManualEyeAlignment> appliedAlignment;
  std::string note = kNote;

  Json toJson() const;
  static StereoVideoCompositionReport fromJson(const Json& json);
};

}  // namespace qm
