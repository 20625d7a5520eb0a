#pragma once
// The live preview's stabilization timeline: built from the clip's whole telemetry with the
// same options as an export, and looked up by play time.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "QuillmontApp/core/StabSettings.hpp"
#include "VADStabilization/StabilizationFrameTransform.hpp"
#include "VADStabilization/StabilizationTimeline.hpp"

namespace qm {

struct LivePreviewTimeline {
  // The frame rate of the left eye (video track 1), the telemetry and the timeline built from
  // them. Blocking; throws the frame-rate probe's, the telemetry reader's and the builder's
  // errors unchanged.
  static StabilizationTimeline build(const std::filesystem::path& inputPath, const StabSettings& settings);

  // The frame showing at `seconds`: seconds x rate rounded half away from zero, the rate being
  // the timeline's frame rate but at least 1 (NaN counts as 1). Out-of-range values are held
  // to the 64-bit range (NaN gives 0); the timeline clamps the index to its frames.
  static std::int64_t frameIndex(float frameRate, double seconds);

  // The transform of frame `frameIndex` (the timeline clamps the index to its frames); none for
  // a frame past the telemetry gap that ended the timeline: it has no sample of its own, and the
  // preview shows it without correction rather than with another frame's.
  static std::optional<StabilizationFrameTransform> frameTransform(const StabilizationTimeline& timeline,
                                                                   std::int64_t frameIndex);
  // The transform of the frame showing at `seconds`, as frameTransform gives it.
  static std::optional<StabilizationFrameTransform> transform(const StabilizationTimeline& timeline, double seconds);
};

}  // namespace qm
