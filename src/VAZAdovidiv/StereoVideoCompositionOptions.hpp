#pragma once
// What the stereo video composer joins and how.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "VADStereoAlignment/AlignmentSpace.hpp"
#include "VADStereoAlignment/StereoAlignmentCalibration.hpp"
#include "VAZAdovidiv/StereoVideoCodec.hpp"
#include "ZIRUzadided/StereoFrameLayout.hpp"

namespace qm {

struct StereoVideoCompositionOptions {
  std::filesystem::path leftVideoURL;
  std::filesystem::path rightVideoURL;
  // Replaced only by a complete movie; it may not be one of the inputs.
  std::filesystem::path outputURL;
  StereoFrameLayout layout = StereoFrameLayout::sbs;
  // Which of the calibration's alignments to apply to the right eye.
  std::optional<AlignmentSpace> alignmentSpace;
  // None: the right eye is not corrected.
  std::optional<StereoAlignmentCalibration> calibration;
  StereoVideoCodec codec = StereoVideoCodec::hevc;
  // Bits per second; none: the encoder's choice. Not used by ProRes 422, which has no rate control.
  std::optional<std::int64_t> averageBitrate;
  // None: no limit; 0 or less: no frame is written.
  std::optional<std::int64_t> maxFrames;
};

}  // namespace qm
